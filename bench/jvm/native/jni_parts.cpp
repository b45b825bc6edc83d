// The pieces of the JVM getters and of sendDataToJNI, each alone, for the breakdown of the JVM
// figures: an empty native call, the store read, the class and constructor lookups, the object
// creation, and the array access of the intake. They make exactly the JNI calls of the real
// entry points (jni/queries.cpp, jni/jni_intake.cpp) up to the point they stand for, and no
// more. Also the benchmark's report pairs and the dropping logger.
#include <android/log.h>
#include <jni.h>

#include "brix/BrixCore.h"
#include "bench/bench_pairs.h"

namespace {

struct ValueClass {
    jclass cls;
    jmethodID ctor;
};

ValueClass find(JNIEnv* env, const char* name) {
    jclass cls = env->FindClass(name);
    return ValueClass{cls, env->GetMethodID(cls, "<init>", "()V")};
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_brixbench_JniParts_dropLogLines(JNIEnv*, jclass) {
    __android_log_set_logger(brixbench::droppingLogger);
}

JNIEXPORT jbyteArray JNICALL Java_brixbench_JniParts_report(JNIEnv* env, jclass, jboolean derived,
                                                            jint phase, jboolean a6) {
    const brixbench::WirePair pair = brixbench::benchPair(
        derived ? brixbench::FrameMode::Derived : brixbench::FrameMode::Measured, phase);
    jbyteArray out = env->NewByteArray(REPORT_SIZE);
    if (out == nullptr) return nullptr;
    env->SetByteArrayRegion(out, 0, REPORT_SIZE,
                            reinterpret_cast<const jbyte*>(a6 ? pair.a6 : pair.a5));
    return out;
}

JNIEXPORT void JNICALL Java_brixbench_JniParts_nothing(JNIEnv*, jclass) {}

JNIEXPORT jint JNICALL Java_brixbench_JniParts_poseStoreRead(JNIEnv*, jclass, jint deviceType) {
    return GetPoseByDeviceType(deviceType).status;
}

JNIEXPORT jint JNICALL Java_brixbench_JniParts_stateStoreRead(JNIEnv*, jclass, jint deviceType) {
    return GetControllerStatesByDeviceType(deviceType).buttons;
}

// The pose getter's lookups: three classes and their constructors, the class references
// deleted afterwards.
JNIEXPORT void JNICALL Java_brixbench_JniParts_poseLookups(JNIEnv* env, jclass) {
    const ValueClass v3 = find(env, "com/ostrel/bean/NVector3");
    const ValueClass q = find(env, "com/ostrel/bean/NQuaternion");
    const ValueClass p = find(env, "com/ostrel/bean/NTrackedDevicePose");
    env->DeleteLocalRef(p.cls);
    env->DeleteLocalRef(q.cls);
    env->DeleteLocalRef(v3.cls);
}

// The lookups and the five objects, no field set; the result is returned as the getter's is.
JNIEXPORT jobject JNICALL Java_brixbench_JniParts_poseLookupsObjects(JNIEnv* env, jclass) {
    const ValueClass v3 = find(env, "com/ostrel/bean/NVector3");
    jobject position = env->NewObject(v3.cls, v3.ctor);
    const ValueClass q = find(env, "com/ostrel/bean/NQuaternion");
    jobject rotation = env->NewObject(q.cls, q.ctor);
    jobject velocity = env->NewObject(v3.cls, v3.ctor);
    jobject angular = env->NewObject(v3.cls, v3.ctor);
    const ValueClass p = find(env, "com/ostrel/bean/NTrackedDevicePose");
    jobject result = env->NewObject(p.cls, p.ctor);
    env->DeleteLocalRef(angular);
    env->DeleteLocalRef(velocity);
    env->DeleteLocalRef(rotation);
    env->DeleteLocalRef(position);
    env->DeleteLocalRef(p.cls);
    env->DeleteLocalRef(q.cls);
    env->DeleteLocalRef(v3.cls);
    return result;
}

JNIEXPORT void JNICALL Java_brixbench_JniParts_stateLookups(JNIEnv* env, jclass) {
    const ValueClass v2 = find(env, "com/ostrel/bean/NVector2");
    const ValueClass s = find(env, "com/ostrel/bean/NControllerState");
    env->DeleteLocalRef(s.cls);
    env->DeleteLocalRef(v2.cls);
}

JNIEXPORT jobject JNICALL Java_brixbench_JniParts_stateLookupsObjects(JNIEnv* env, jclass) {
    const ValueClass v2 = find(env, "com/ostrel/bean/NVector2");
    jobject touchpad = env->NewObject(v2.cls, v2.ctor);
    const ValueClass s = find(env, "com/ostrel/bean/NControllerState");
    jobject result = env->NewObject(s.cls, s.ctor);
    env->DeleteLocalRef(touchpad);
    env->DeleteLocalRef(s.cls);
    env->DeleteLocalRef(v2.cls);
    return result;
}

// The intake's array access alone: lengths, elements, release without copying back.
JNIEXPORT void JNICALL Java_brixbench_JniParts_arrays(JNIEnv* env, jclass, jbyteArray a5,
                                                      jbyteArray a6) {
    volatile jsize lengths = env->GetArrayLength(a5);
    jbyte* a5Bytes = env->GetByteArrayElements(a5, nullptr);
    lengths = lengths + env->GetArrayLength(a6);
    jbyte* a6Bytes = env->GetByteArrayElements(a6, nullptr);
    env->ReleaseByteArrayElements(a6, a6Bytes, JNI_ABORT);
    env->ReleaseByteArrayElements(a5, a5Bytes, JNI_ABORT);
}

}  // extern "C"
