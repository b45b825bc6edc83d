// JNI shell of the pose-at-time calls: no object is created and no array is pinned. The pose
// goes out through SetFloatArrayRegion from a local buffer; the array's length is checked
// first, and an unusable array gets an IllegalArgumentException (the class is looked up on that
// path only) and is left as it was.
#include <jni.h>

#include <cstring>

#include "brix/BrixCore.h"
#include "jni/illegal_argument.h"
#include "predict/pose_query.h"

namespace {

// The array's layout is BRIX_POSE_FLOATS of the public header.
constexpr jsize kPoseFloats = BRIX_POSE_FLOAT_COUNT;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_ostrel_bean_JNICore_getPoseAtTime(JNIEnv* env, jclass,
                                                                  jint deviceType, jlong timeNanos,
                                                                  jfloatArray out) {
    if (out == nullptr) {
        throwIllegalArgument(env, "getPoseAtTime: the array is null");
        return 0;
    }
    if (env->GetArrayLength(out) < kPoseFloats) {
        throwIllegalArgument(env, "getPoseAtTime: the array is shorter than 14");
        return 0;
    }
    BrixTimedPose timed;
    const jint flags = brix_GetPoseAtTime(deviceType, timeNanos, &timed);
    // The pose's thirteen floats lie in memory in the Java order (the header checks it); the
    // status follows them as a float.
    jfloat values[kPoseFloats];
    std::memcpy(values, &timed.pose, BRIX_POSE_FLOAT_STATUS * sizeof(float));
    values[BRIX_POSE_FLOAT_STATUS] = static_cast<jfloat>(timed.pose.status);
    env->SetFloatArrayRegion(out, 0, kPoseFloats, values);
    return flags;
}

JNIEXPORT jlong JNICALL Java_com_ostrel_bean_JNICore_getSampleTimeNanos(JNIEnv*, jclass,
                                                                        jint deviceType) {
    return poseNewestSampleTimeNanos(deviceType);
}

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setPoseHorizonLimit(JNIEnv*, jclass,
                                                                        jlong nanos) {
    brix_SetPoseHorizonLimit(nanos);
}

}  // extern "C"
