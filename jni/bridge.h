/*
 * Java bridge: start-up (initSo, deinitSo), the cached Java handles and the home callback.
 *
 * Owns the handles cache (private to bridge.cpp, read through bridgeCachedHandles): the Java VM,
 * global references to the host's UsbCustomTransfer class and instance, and the field IDs of the
 * five value classes that the getters fill.
 *
 * Threads:
 *  - initSo writes the cache once, on the host's start-up thread, before any frame or query
 *    (the host's calling discipline); from then on every thread only reads them.
 *  - CallVRHome runs on the intake thread, inside the controller-state decoders, with no lock of
 *    the library held, so the host's callback may call any method of JNICore. The decoders reach
 *    it through the home hook (decode/controller_states.h), which bridge.cpp installs while the
 *    library is loaded.
 *  - The getters (queries.cpp) read the field IDs from any host thread.
 */
#ifndef BRIX_JNI_BRIDGE_H
#define BRIX_JNI_BRIDGE_H

#include <jni.h>

struct BridgeHandles {
    JavaVM* javaVm;
    jclass usbCustomTransferClass;      // global reference
    jobject usbCustomTransferInstance;  // global reference
    jfieldID vector2X;
    jfieldID vector2Y;
    jfieldID vector3X;
    jfieldID vector3Y;
    jfieldID vector3Z;
    jfieldID quaternionW;
    jfieldID quaternionX;
    jfieldID quaternionY;
    jfieldID quaternionZ;
    jfieldID trackedDevicePosePos;
    jfieldID trackedDevicePoseRot;
    jfieldID trackedDevicePoseVecVelocity;
    jfieldID trackedDevicePoseVecAngularVelocity;
    jfieldID trackedDevicePoseStatus;
    jfieldID trackedDevicePoseDeviceIsConnected;
    jfieldID controllerStateButtons;
    jfieldID controllerStateTouches;
    jfieldID controllerStateTouchpadAxis;
    // Obtained with the others and never used: the getters leave rAxis1..rAxis4 as the Java
    // constructor made them.
    jfieldID controllerStateAxis1;
    jfieldID controllerStateAxis2;
    jfieldID controllerStateAxis3;
    jfieldID controllerStateAxis4;
    // Set only when every field ID above was obtained. The getters build nothing without it, so
    // no empty handle is ever used (a host missing a value class or field, or a getter called
    // before initSo).
    bool valueFieldsComplete;
};

// The handles cache: zero at load, written by initSo only. Any thread, once initSo has returned.
const BridgeHandles& bridgeCachedHandles();

extern "C" {
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_initSo(JNIEnv* env, jclass receiver);
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_deinitSo(JNIEnv* env, jclass receiver);
JNIEXPORT jint JNICALL Java_com_ostrel_bean_JNICore_getElectricityByDeviceType(JNIEnv* env,
                                                                               jclass receiver,
                                                                               jint deviceType);
JNIEXPORT jobject JNICALL Java_com_ostrel_bean_JNICore_getPoseByDeviceType(JNIEnv* env,
                                                                           jclass receiver,
                                                                           jint deviceType);
JNIEXPORT jobject JNICALL Java_com_ostrel_bean_JNICore_getControllerStatesByDeviceType(
    JNIEnv* env, jclass receiver, jint deviceType);
}

#endif
