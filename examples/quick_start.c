/* libBrixCore from native code: load it, connect, hand in one report pair, query.
 * The pair comes from the kit simulator (tools/sim), enciphered with the build's key; an app
 * hands in each pair its USB reader gets from the kit instead. */
#include <jni.h>
#include <math.h>
#include <stdio.h>

#include "brix/BrixCore.h"
#include "sim/kit_sim.h"

/* The host's connect call. It never touches its JNI arguments, so native code may call it. */
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setConectedStatus(JNIEnv*, jobject, jint);

int main(void) {
    /* Load: the loader maps libBrixCore.so at start-up; its state starts at zero. */
    printf("libBrixCore %s\n", BrixCoreVersion());

    /* Connect: opens the queries and starts the 3 ms prediction thread. */
    Java_com_ostrel_bean_JNICore_setConectedStatus(NULL, NULL, 1);

    /* One frame: the head 1.65 m up, 0.3 m ahead (-z); the left battery at level 3. */
    KitSimFrame frame = kitSimDefaultFrame();
    frame.hmd.pos = (BrixVector3){0.10f, 1.65f, -0.30f};
    frame.left.battery = 200;
    uint8_t a5[REPORT_SIZE], a6[REPORT_SIZE];
    kitSimWriteFrame(&frame, a5, a6);
    SendReportPair(a5, REPORT_SIZE, a6, REPORT_SIZE);

    /* Query: any thread, at any time; each answer is a whole copy. */
    TrackedDevicePose head = GetPoseByDeviceType(0);
    int32_t leftLevel = GetElectricityByDeviceType(1);
    printf("head (%.3f, %.3f, %.3f) m, status %d; left battery level %d of 3\n", head.pos.x,
           head.pos.y, head.pos.z, head.status, leftLevel);

    /* Disconnect: the prediction thread stops; the queries answer zeros again. */
    Java_com_ostrel_bean_JNICore_setConectedStatus(NULL, NULL, 0);
    return fabsf(head.pos.y - 1.65f) < 0.001f && leftLevel == 3 ? 0 : 1;
}
