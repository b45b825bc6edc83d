// The JNI calls that take an array throw IllegalArgumentException for one they cannot use. The
// class is looked up on that path only. Any thread attached to the VM.
#ifndef BRIX_JNI_ILLEGAL_ARGUMENT_H
#define BRIX_JNI_ILLEGAL_ARGUMENT_H

#include <jni.h>

inline void throwIllegalArgument(JNIEnv* env, const char* message) {
    jclass cls = env->FindClass("java/lang/IllegalArgumentException");
    // A failed lookup leaves its own error pending, which the caller then receives.
    if (cls == nullptr) return;
    env->ThrowNew(cls, message);
    env->DeleteLocalRef(cls);
}

#endif
