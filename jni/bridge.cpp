// Start-up of the Java link and the one call from the library into Java.
//
// Every call that can run Java code (CallStaticObjectMethod, CallObjectMethod, CallVoidMethod)
// is followed by ExceptionCheck before any other JNI call, and every failed lookup ends the
// function at once: a pending exception is left for the Java caller, and the only JNI calls made
// while it is pending are DeleteLocalRef and ExceptionCheck, which the JNI permits.
#include "jni/bridge.h"

#include "brix/BrixCore.h"
#include "decode/controller_states.h"
#include "jni/java_names.h"
#include "platform/export_alias.h"
#include "platform/log.h"

extern "C" BRIX_HIDDEN void brix_CallVRHome(int32_t value);

namespace {

// Zero at load; written by initSo only.
BridgeHandles bridgeHandles;

// The home gesture sits below the bridge and reaches CallVRHome through the hook installed here,
// while the library is loaded: a native caller that never calls initSo finds the hook in place
// too, and CallVRHome itself stays silent until initSo has cached the handles.
struct HomeHookInstaller {
    HomeHookInstaller() { installHomeCallbackHook(&brix_CallVRHome); }
};
const HomeHookInstaller homeHookInstaller;

// The JNI version asked of GetEnv by the home callback (1.4).
constexpr jint kCallbackJniVersion = 0x10004;

void dropLocal(JNIEnv* env, jobject ref) {
    if (ref != nullptr) env->DeleteLocalRef(ref);
}

// Finds the five value classes and their field IDs, in the order of the handle table. Stops at
// the first class or field that is missing (its NoClassDefFoundError or NoSuchFieldError stays
// pending) and then reports false; the field IDs obtained so far stay, unused.
bool cacheValueFields(JNIEnv* env) {
    jclass classes[kValueClassCount] = {};
    bool complete = true;
    for (int c = 0; c < kValueClassCount && complete; ++c) {
        const JavaValueClass& entry = kValueClasses[c];
        classes[c] = env->FindClass(entry.className);
        if (classes[c] == nullptr) {
            complete = false;
            break;
        }
        for (int f = 0; f < entry.fieldCount; ++f) {
            const JavaField& field = entry.fields[f];
            jfieldID id = env->GetFieldID(classes[c], field.name, field.signature);
            if (id == nullptr) {
                complete = false;
                break;
            }
            bridgeHandles.*(field.slot) = id;
        }
    }
    for (jclass local : classes) dropLocal(env, local);
    return complete;
}

// Obtains the application's UsbCustomTransfer object: getInstance(Context) with the Application
// that the platform's current activity thread reports. Returns a local reference or nullptr
// (a lookup failed, Java threw, or an object came back null).
jobject obtainTransferInstance(JNIEnv* env) {
    jclass transferClass = bridgeHandles.usbCustomTransferClass;
    jmethodID getInstance = env->GetStaticMethodID(transferClass, kGetInstanceMethod.name,
                                                   kGetInstanceMethod.signature);
    if (getInstance == nullptr) return nullptr;

    jclass activityThreadClass = env->FindClass(kActivityThreadClass);
    if (activityThreadClass == nullptr) return nullptr;
    jmethodID currentActivityThread =
        env->GetStaticMethodID(activityThreadClass, kCurrentActivityThreadMethod.name,
                               kCurrentActivityThreadMethod.signature);
    if (currentActivityThread == nullptr) {
        dropLocal(env, activityThreadClass);
        return nullptr;
    }
    jobject activityThread =
        env->CallStaticObjectMethod(activityThreadClass, currentActivityThread);
    // A null activity thread cannot take an instance call: stop rather than pass it on.
    if (env->ExceptionCheck() || activityThread == nullptr) {
        dropLocal(env, activityThread);
        dropLocal(env, activityThreadClass);
        return nullptr;
    }
    jmethodID getApplication = env->GetMethodID(activityThreadClass, kGetApplicationMethod.name,
                                                kGetApplicationMethod.signature);
    if (getApplication == nullptr) {
        dropLocal(env, activityThread);
        dropLocal(env, activityThreadClass);
        return nullptr;
    }
    jobject application = env->CallObjectMethod(activityThread, getApplication);
    const bool applicationThrew = env->ExceptionCheck();
    dropLocal(env, activityThread);
    dropLocal(env, activityThreadClass);
    if (applicationThrew) {
        dropLocal(env, application);
        return nullptr;
    }
    // The Application goes to getInstance as it came, null included: the host decides what a
    // missing context means.
    jobject instance = env->CallStaticObjectMethod(transferClass, getInstance, application);
    const bool instanceThrew = env->ExceptionCheck();
    dropLocal(env, application);
    if (instanceThrew) {
        dropLocal(env, instance);
        return nullptr;
    }
    return instance;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_initSo(JNIEnv* env, jclass) {
    brixLogInfo("Java_com_fendril_JNITest_initSo start");
    // The once-only guard: only the first call does the work, whether or not it completed.
    if (bridgeHandles.javaVm != nullptr) return;
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr) return;
    bridgeHandles.javaVm = vm;

    if (!cacheValueFields(env)) return;
    bridgeHandles.valueFieldsComplete = true;

    if (bridgeHandles.usbCustomTransferClass == nullptr) {
        jclass local = env->FindClass(kUsbCustomTransferClass);
        if (local == nullptr) return;
        jobject global = env->NewGlobalRef(local);
        dropLocal(env, local);
        if (global == nullptr) return;
        bridgeHandles.usbCustomTransferClass = static_cast<jclass>(global);
    }
    if (bridgeHandles.usbCustomTransferInstance == nullptr) {
        jobject local = obtainTransferInstance(env);
        if (local == nullptr) return;
        jobject global = env->NewGlobalRef(local);
        dropLocal(env, local);
        if (global == nullptr) return;
        bridgeHandles.usbCustomTransferInstance = global;
    }
    brixLogInfo("Java_com_fendril_JNITest_initSo end");
}

// The cached handles stay for the life of the process: the host may call initSo again, and
// that call relies on them being there.
JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_deinitSo(JNIEnv*, jclass) {}

BRIX_HIDDEN void brix_CallVRHome(int32_t value) {
    const BridgeHandles& h = bridgeHandles;
    if (h.javaVm == nullptr || h.usbCustomTransferClass == nullptr ||
        h.usbCustomTransferInstance == nullptr) {
        return;
    }
    JNIEnv* env = nullptr;
    // Only a thread the VM already knows gets the callback; the library never attaches one.
    if (h.javaVm->GetEnv(reinterpret_cast<void**>(&env), kCallbackJniVersion) != JNI_OK ||
        env == nullptr) {
        return;
    }
    // An exception from an earlier callback or lookup in this frame is still pending: it goes to
    // the caller of sendDataToJNI, and no JNI call may be made until then.
    if (env->ExceptionCheck()) return;
    // Looked up on every call: the callback is rare and the handle is not cached.
    jmethodID callback = env->GetMethodID(h.usbCustomTransferClass, kVrHomeCallBackMethod.name,
                                          kVrHomeCallBackMethod.signature);
    if (callback == nullptr) return;
    env->CallVoidMethod(h.usbCustomTransferInstance, callback, static_cast<jint>(value));
    // Whatever the host's method threw stays pending for the caller of sendDataToJNI.
    (void)env->ExceptionCheck();
}

BRIX_EXPORT_ALIAS(CallVRHome);

}  // extern "C"

const BridgeHandles& bridgeCachedHandles() {
    return bridgeHandles;
}
