#include "support/pose_support.h"

#include <cstddef>
#include <cstring>

#include <jni.h>

#include "store/store.h"

extern "C" JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setConectedStatus(JNIEnv*, jobject,
                                                                                 jint status);

namespace brixtest {

void connectWithoutPrediction() {
    Java_com_ostrel_bean_JNICore_setConectedStatus(nullptr, nullptr, 2);
}

void putOrientation(Report& report, const int offsets[4], int32_t q0, int32_t q1, int32_t q2,
                    int32_t q3) {
    putPair(report, offsets[0], q0);
    putPair(report, offsets[1], q1);
    putPair(report, offsets[2], q2);
    putPair(report, offsets[3], q3);
}

void makeDerived(ReportPair& pair) {
    putByte(pair.a6, A6_VARIANT, DERIVED_TRIPLE_0);
    putByte(pair.a6, A6_VARIANT + 1, DERIVED_TRIPLE_1);
    putByte(pair.a6, A6_VARIANT + 2, DERIVED_TRIPLE_2);
}

TrackedDevicePose publishedControllerPose(Side side) {
    storeLock();
    const TrackedDevicePose pose = publishedControllerPose_locked(side);
    storeUnlock();
    return pose;
}

TrackedDevicePose trackedPose(float x, int32_t status) {
    TrackedDevicePose p{};
    p.pos = {x, 1.0f, -0.5f};
    p.rot = {0.0f, 0.0f, 0.0f, 1.0f};
    p.status = status;
    p.bDeviceIsConnected = true;
    return p;
}

// The + 1 takes in the flag's own byte. Being a comparison of bits, it tells 0.0 from -0.0 and
// accepts identical NaNs.
bool samePose(const TrackedDevicePose& a, const TrackedDevicePose& b) {
    return std::memcmp(&a, &b, offsetof(TrackedDevicePose, bDeviceIsConnected) + 1) == 0;
}

}  // namespace brixtest
