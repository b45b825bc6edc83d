// The JNI entry points that native tests call directly. The control methods never touch their
// JNI environment, so a test passes nullptr for it and for the receiver.
#ifndef BRIX_TEST_JNI_ENTRIES_H
#define BRIX_TEST_JNI_ENTRIES_H

#include <jni.h>

extern "C" {
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_sendDataToJNI(JNIEnv* env, jobject,
                                                                  jbyteArray a5, jbyteArray a6);
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setConectedStatus(JNIEnv*, jobject,
                                                                      jint status);
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setChannelKey(JNIEnv*, jobject, jint key);
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setHmdTrackingCenter(JNIEnv*, jobject, jfloat x,
                                                                         jfloat y, jfloat z);
JNIEXPORT jlongArray JNICALL Java_com_ostrel_bean_JNICore_getIntakeDiagnostics(JNIEnv* env,
                                                                               jobject);
}

namespace brixtest {

// The host's calls, as a Java caller makes them.
inline void setConnectedStatus(jint status) {
    Java_com_ostrel_bean_JNICore_setConectedStatus(nullptr, nullptr, status);
}
inline void setChannelKey(jint channelKey) {
    Java_com_ostrel_bean_JNICore_setChannelKey(nullptr, nullptr, channelKey);
}

}  // namespace brixtest

#endif
