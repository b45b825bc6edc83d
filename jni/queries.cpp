// The getters of JNICore: a copy from the gated store queries, then fresh Java value objects.
//
// The store is read first and Java objects are built afterwards, so no lock of the library is
// held while the VM runs (allocation may run the collector or a constructor). Classes and
// constructors are looked up on every call; field IDs come from the start-up cache. Every local
// reference but the result is deleted before returning, so a native caller looping over a getter
// cannot fill its local reference table.
#include "jni/bridge.h"

#include "brix/BrixCore.h"
#include "jni/java_names.h"
#include "store/store.h"

namespace {

// Local references of one getter call, deleted together on every way out.
constexpr int kMaxLocals = 8;
struct LocalRefs {
    JNIEnv* env;
    jobject refs[kMaxLocals];
    int count;
};

jobject keep(LocalRefs& locals, jobject ref) {
    if (ref != nullptr) locals.refs[locals.count++] = ref;
    return ref;
}

void release(LocalRefs& locals) {
    // DeleteLocalRef is one of the calls the JNI permits with an exception pending.
    for (int i = locals.count - 1; i >= 0; --i) locals.env->DeleteLocalRef(locals.refs[i]);
    locals.count = 0;
}

// The class and its no-argument constructor; false when either lookup failed (the
// NoClassDefFoundError or NoSuchMethodError stays pending).
bool findValueClass(LocalRefs& locals, const char* className, jclass* cls, jmethodID* ctor) {
    *cls = static_cast<jclass>(keep(locals, locals.env->FindClass(className)));
    if (*cls == nullptr) return false;
    *ctor = locals.env->GetMethodID(*cls, kValueConstructorName, kValueConstructorSignature);
    return *ctor != nullptr;
}

// A new object, or nullptr when the constructor threw or memory ran out (the error stays
// pending and no field is then set anywhere).
jobject newValue(JNIEnv* env, jclass cls, jmethodID ctor) {
    jobject object = env->NewObject(cls, ctor);
    if (env->ExceptionCheck()) {
        if (object != nullptr) env->DeleteLocalRef(object);
        return nullptr;
    }
    return object;
}

jobject newVector3(LocalRefs& locals, jclass cls, jmethodID ctor, const BrixVector3& v) {
    JNIEnv* env = locals.env;
    jobject object = keep(locals, newValue(env, cls, ctor));
    if (object == nullptr) return nullptr;
    const BridgeHandles& h = bridgeCachedHandles();
    env->SetFloatField(object, h.vector3X, v.x);
    env->SetFloatField(object, h.vector3Y, v.y);
    env->SetFloatField(object, h.vector3Z, v.z);
    return object;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_ostrel_bean_JNICore_getElectricityByDeviceType(JNIEnv*, jclass,
                                                                               jint deviceType) {
    return brix_GetElectricityByDeviceType(deviceType);
}

JNIEXPORT jobject JNICALL Java_com_ostrel_bean_JNICore_getPoseByDeviceType(JNIEnv* env, jclass,
                                                                           jint deviceType) {
    const TrackedDevicePose pose = brix_GetPoseByDeviceType(deviceType);
    const BridgeHandles& h = bridgeCachedHandles();
    if (!h.valueFieldsComplete) return nullptr;

    LocalRefs locals{env, {}, 0};
    jclass vector3Class = nullptr;
    jmethodID vector3Init = nullptr;
    jclass quaternionClass = nullptr;
    jmethodID quaternionInit = nullptr;
    jclass poseClass = nullptr;
    jmethodID poseInit = nullptr;

    if (!findValueClass(locals, kVector3Class, &vector3Class, &vector3Init)) {
        release(locals);
        return nullptr;
    }
    jobject position = newVector3(locals, vector3Class, vector3Init, pose.pos);
    if (position == nullptr ||
        !findValueClass(locals, kQuaternionClass, &quaternionClass, &quaternionInit)) {
        release(locals);
        return nullptr;
    }
    jobject rotation = keep(locals, newValue(env, quaternionClass, quaternionInit));
    if (rotation == nullptr) {
        release(locals);
        return nullptr;
    }
    // The Java quaternion is scalar-first; the native record keeps w last.
    env->SetFloatField(rotation, h.quaternionW, pose.rot.w);
    env->SetFloatField(rotation, h.quaternionX, pose.rot.x);
    env->SetFloatField(rotation, h.quaternionY, pose.rot.y);
    env->SetFloatField(rotation, h.quaternionZ, pose.rot.z);

    jobject velocity = newVector3(locals, vector3Class, vector3Init, pose.vecVelocity);
    jobject angularVelocity = velocity == nullptr ? nullptr
                                                  : newVector3(locals, vector3Class, vector3Init,
                                                               pose.vecAngularVelocity);
    if (angularVelocity == nullptr ||
        !findValueClass(locals, kTrackedDevicePoseClass, &poseClass, &poseInit)) {
        release(locals);
        return nullptr;
    }
    jobject result = newValue(env, poseClass, poseInit);
    if (result == nullptr) {
        release(locals);
        return nullptr;
    }
    env->SetObjectField(result, h.trackedDevicePosePos, position);
    env->SetObjectField(result, h.trackedDevicePoseRot, rotation);
    env->SetObjectField(result, h.trackedDevicePoseVecVelocity, velocity);
    env->SetObjectField(result, h.trackedDevicePoseVecAngularVelocity, angularVelocity);
    env->SetIntField(result, h.trackedDevicePoseStatus, pose.status);
    env->SetBooleanField(result, h.trackedDevicePoseDeviceIsConnected,
                         pose.bDeviceIsConnected ? JNI_TRUE : JNI_FALSE);
    release(locals);
    return result;
}

JNIEXPORT jobject JNICALL
Java_com_ostrel_bean_JNICore_getControllerStatesByDeviceType(JNIEnv* env, jclass, jint deviceType) {
    const ControllerState state = brix_GetControllerStatesByDeviceType(deviceType);
    const BridgeHandles& h = bridgeCachedHandles();
    if (!h.valueFieldsComplete) return nullptr;

    LocalRefs locals{env, {}, 0};
    jclass vector2Class = nullptr;
    jmethodID vector2Init = nullptr;
    jclass stateClass = nullptr;
    jmethodID stateInit = nullptr;

    if (!findValueClass(locals, kVector2Class, &vector2Class, &vector2Init)) {
        release(locals);
        return nullptr;
    }
    jobject touchpad = keep(locals, newValue(env, vector2Class, vector2Init));
    if (touchpad == nullptr) {
        release(locals);
        return nullptr;
    }
    env->SetFloatField(touchpad, h.vector2X, state.touchpadAxis.x);
    env->SetFloatField(touchpad, h.vector2Y, state.touchpadAxis.y);

    if (!findValueClass(locals, kControllerStateClass, &stateClass, &stateInit)) {
        release(locals);
        return nullptr;
    }
    jobject result = newValue(env, stateClass, stateInit);
    if (result == nullptr) {
        release(locals);
        return nullptr;
    }
    env->SetIntField(result, h.controllerStateButtons, state.buttons);
    env->SetIntField(result, h.controllerStateTouches, state.touches);
    env->SetObjectField(result, h.controllerStateTouchpadAxis, touchpad);
    // rAxis1..rAxis4 keep what the Java constructor gave them.
    release(locals);
    return result;
}

}  // extern "C"
