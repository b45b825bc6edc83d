// JNICore.version(): the library's version string as a new Java string. Needs no initSo.
#include <jni.h>

#include "platform/version.h"

extern "C" JNIEXPORT jstring JNICALL Java_com_ostrel_bean_JNICore_version(JNIEnv* env, jclass) {
    // A null result leaves the OutOfMemoryError pending for the caller.
    return env->NewStringUTF(brix_BrixCoreVersion());
}
