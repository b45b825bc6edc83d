/*
 * Every Java class, field and method that the library reaches by name, in one place. The JNI
 * code takes its names and signatures from here; the keep rules an app ships
 * (java/consumer-rules.pro) must keep each one of the app's own classes, and a test checks the
 * rules against these tables. Constant data only, read by any thread.
 */
#ifndef BRIX_JNI_JAVA_NAMES_H
#define BRIX_JNI_JAVA_NAMES_H

#include <iterator>

#include "jni/bridge.h"

// Classes, written as FindClass takes them.
inline constexpr char kVector2Class[] = "com/ostrel/bean/NVector2";
inline constexpr char kVector3Class[] = "com/ostrel/bean/NVector3";
inline constexpr char kQuaternionClass[] = "com/ostrel/bean/NQuaternion";
inline constexpr char kTrackedDevicePoseClass[] = "com/ostrel/bean/NTrackedDevicePose";
inline constexpr char kControllerStateClass[] = "com/ostrel/bean/NControllerState";
inline constexpr char kUsbCustomTransferClass[] = "com/ostrel/usbhost/UsbCustomTransfer";
// Part of the platform, not of the app: no keep rule reaches it.
inline constexpr char kActivityThreadClass[] = "android/app/ActivityThread";

// The getters build every value object through its constructor without arguments.
inline constexpr char kValueConstructorName[] = "<init>";
inline constexpr char kValueConstructorSignature[] = "()V";

struct JavaField {
    jfieldID BridgeHandles::*slot;  // where initSo caches the field ID
    const char* name;
    const char* signature;
};

struct JavaValueClass {
    const char* className;
    const JavaField* fields;
    int fieldCount;
};

struct JavaMethod {
    const char* className;
    const char* name;
    const char* signature;
};

inline constexpr JavaField kVector2Fields[] = {
    {&BridgeHandles::vector2X, "x", "F"},
    {&BridgeHandles::vector2Y, "y", "F"},
};
inline constexpr JavaField kVector3Fields[] = {
    {&BridgeHandles::vector3X, "x", "F"},
    {&BridgeHandles::vector3Y, "y", "F"},
    {&BridgeHandles::vector3Z, "z", "F"},
};
inline constexpr JavaField kQuaternionFields[] = {
    {&BridgeHandles::quaternionW, "w", "F"},
    {&BridgeHandles::quaternionX, "x", "F"},
    {&BridgeHandles::quaternionY, "y", "F"},
    {&BridgeHandles::quaternionZ, "z", "F"},
};
inline constexpr JavaField kTrackedDevicePoseFields[] = {
    {&BridgeHandles::trackedDevicePosePos, "pos", "Lcom/ostrel/bean/NVector3;"},
    {&BridgeHandles::trackedDevicePoseRot, "rot", "Lcom/ostrel/bean/NQuaternion;"},
    {&BridgeHandles::trackedDevicePoseVecVelocity, "vecVelocity", "Lcom/ostrel/bean/NVector3;"},
    {&BridgeHandles::trackedDevicePoseVecAngularVelocity, "vecAngularVelocity",
     "Lcom/ostrel/bean/NVector3;"},
    {&BridgeHandles::trackedDevicePoseStatus, "status", "I"},
    {&BridgeHandles::trackedDevicePoseDeviceIsConnected, "bDeviceIsConnected", "Z"},
};
inline constexpr JavaField kControllerStateFields[] = {
    {&BridgeHandles::controllerStateButtons, "buttons", "I"},
    {&BridgeHandles::controllerStateTouches, "touches", "I"},
    {&BridgeHandles::controllerStateTouchpadAxis, "touchpadAxis", "Lcom/ostrel/bean/NVector2;"},
    {&BridgeHandles::controllerStateAxis1, "rAxis1", "Lcom/ostrel/bean/NVector2;"},
    {&BridgeHandles::controllerStateAxis2, "rAxis2", "Lcom/ostrel/bean/NVector2;"},
    {&BridgeHandles::controllerStateAxis3, "rAxis3", "Lcom/ostrel/bean/NVector2;"},
    {&BridgeHandles::controllerStateAxis4, "rAxis4", "Lcom/ostrel/bean/NVector2;"},
};

// The value classes in the order initSo finds them, each with its fields in the order of the
// handle table.
inline constexpr int kValueClassCount = 5;
inline constexpr JavaValueClass kValueClasses[kValueClassCount] = {
    {kVector2Class, kVector2Fields, static_cast<int>(std::size(kVector2Fields))},
    {kVector3Class, kVector3Fields, static_cast<int>(std::size(kVector3Fields))},
    {kQuaternionClass, kQuaternionFields, static_cast<int>(std::size(kQuaternionFields))},
    {kTrackedDevicePoseClass, kTrackedDevicePoseFields,
     static_cast<int>(std::size(kTrackedDevicePoseFields))},
    {kControllerStateClass, kControllerStateFields,
     static_cast<int>(std::size(kControllerStateFields))},
};

// Methods called from the library: the host's two and the platform's two of start-up.
inline constexpr JavaMethod kGetInstanceMethod = {
    kUsbCustomTransferClass, "getInstance",
    "(Landroid/content/Context;)Lcom/ostrel/usbhost/UsbCustomTransfer;"};
inline constexpr JavaMethod kVrHomeCallBackMethod = {kUsbCustomTransferClass, "vrHomeCallBack",
                                                     "(I)V"};
inline constexpr JavaMethod kCurrentActivityThreadMethod = {
    kActivityThreadClass, "currentActivityThread", "()Landroid/app/ActivityThread;"};
inline constexpr JavaMethod kGetApplicationMethod = {kActivityThreadClass, "getApplication",
                                                     "()Landroid/app/Application;"};
inline constexpr const JavaMethod* kJavaMethods[] = {&kGetInstanceMethod, &kVrHomeCallBackMethod,
                                                     &kCurrentActivityThreadMethod,
                                                     &kGetApplicationMethod};

#endif
