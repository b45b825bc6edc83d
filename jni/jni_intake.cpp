// JNI shell of frame intake and of the control methods that need no JNI environment.
// The control methods never touch env, so native tests and tools may call them with nullptr.
#include <jni.h>

#include "decode/pose_head.h"
#include "intake/intake.h"
#include "store/store.h"

namespace {

// Obtains the elements of one report array; nullptr when the array is null or the VM cannot
// hand them out (an exception is then pending and no further JNI call but releases is made).
jbyte* obtainReport(JNIEnv* env, jbyteArray array, jsize* length) {
    *length = 0;
    if (array == nullptr) return nullptr;
    *length = env->GetArrayLength(array);
    return env->GetByteArrayElements(array, nullptr);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_sendDataToJNI(JNIEnv* env, jobject,
                                                                  jbyteArray a5Array,
                                                                  jbyteArray a6Array) {
    jsize a5Length = 0;
    jsize a6Length = 0;
    jbyte* a5 = obtainReport(env, a5Array, &a5Length);
    jbyte* a6 = nullptr;
    if (a5 != nullptr) a6 = obtainReport(env, a6Array, &a6Length);
    // The native intake deciphers private copies, so the caller's arrays stay as they were
    // whether or not the VM handed out a copy; JNI_ABORT then discards nothing of ours. A pair
    // queued behind a frame in progress is copied too, so the elements go back at once.
    brix_SendReportPair(reinterpret_cast<const uint8_t*>(a5), a5 == nullptr ? 0 : a5Length,
                        reinterpret_cast<const uint8_t*>(a6), a6 == nullptr ? 0 : a6Length);
    if (a6 != nullptr) env->ReleaseByteArrayElements(a6Array, a6, JNI_ABORT);
    if (a5 != nullptr) env->ReleaseByteArrayElements(a5Array, a5, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setConectedStatus(JNIEnv*, jobject,
                                                                      jint status) {
    brix_SetConnectedStatus(status);
}

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setFrameLogEnabled(JNIEnv*, jobject,
                                                                       jboolean enabled) {
    brix_SetFrameLogEnabled(enabled != JNI_FALSE ? 1 : 0);
}

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setHmdTrackingCenter(JNIEnv*, jobject, jfloat x,
                                                                         jfloat y, jfloat z) {
    brix_SetHmdTrackingCenter(x, y, z);
}

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setHmdType(JNIEnv*, jobject, jint type) {
    const BrixVector3 centre = hmdTypeTrackingCentre(type);
    brix_SetHmdTrackingCenter(centre.x, centre.y, centre.z);
}

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setChannelKey(JNIEnv*, jobject, jint channel) {
    setChannelKeyValue(channel);
}

}  // extern "C"

extern "C" JNIEXPORT jlongArray JNICALL
Java_com_ostrel_bean_JNICore_getIntakeDiagnostics(JNIEnv* env, jobject) {
    const IntakeDiagnostics d = brix_GetIntakeDiagnostics();
    // In the record's order, which is the order IntakeDiagnostics.java reads them in.
#define BRIX_COUNTER_VALUE(name, what) static_cast<jlong>(d.name),
    const jlong values[] = {BRIX_INTAKE_COUNTERS(BRIX_COUNTER_VALUE)};
#undef BRIX_COUNTER_VALUE
    const jsize count = static_cast<jsize>(sizeof values / sizeof values[0]);
    jlongArray result = env->NewLongArray(count);
    if (result == nullptr) return nullptr;  // OutOfMemoryError pending for the caller
    env->SetLongArrayRegion(result, 0, count, values);
    return result;
}
