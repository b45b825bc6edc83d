/* libBrixCore from native code: load it, connect, hand in one report pair, query, disconnect.
 * Builds against the installed tree alone: `pkg-config --cflags --libs brixcore`, or
 * find_package(BrixCore CONFIG) and the target BrixCore::BrixCore. */
#include <math.h>
#include <stdio.h>

#include "brix/BrixCore.h"
#include "kit_pair.h"

int main(void) {
    /* Load: the loader maps libBrixCore.so at start-up; its state starts at zero. */
    printf("libBrixCore %s\n", BrixCoreVersion());

    /* Connect, when the kit is attached: opens the queries and starts the 3 ms prediction
     * thread (what JNICore.setConectedStatus(1) does for an app). */
    SetConnectedStatus(1);

    /* One frame: on the USB reader thread, each pair in the kit's order. */
    SendReportPair(kKitPairA5, sizeof kKitPairA5, kKitPairA6, sizeof kKitPairA6);

    /* Query: any thread, at any time; each answer is a whole copy. */
    TrackedDevicePose head = GetPoseByDeviceType(DEVICE_TYPE_HMD);
    int32_t leftLevel = GetElectricityByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER);
    IntakeDiagnostics intake = GetIntakeDiagnostics();
    printf(
        "head (%.3f, %.3f, %.3f) m, status %d; left battery level %d of 3; %llu of %llu "
        "frames decoded\n",
        head.pos.x, head.pos.y, head.pos.z, (int)head.status, (int)leftLevel,
        (unsigned long long)(intake.decodedMeasured + intake.decodedDerived),
        (unsigned long long)intake.received);

    /* Disconnect, when the kit goes away: the prediction thread stops; the queries answer
     * zeros again. */
    SetConnectedStatus(0);
    return fabsf(head.pos.y - 1.65f) < 0.001f && leftLevel == 3 ? 0 : 1;
}
