/*
 * Fills the JNI function tables with plain functions that act on one shared record, so that native
 * code can be driven without a Java VM. Classes, members and objects are Entity nodes in one
 * deque, and the handle given out is the node's address. A JNIEnv call reaches its function
 * through the table, is logged and checked by enter, then answers from the options in the record
 * and notes there what it saw. fakeJniReset must run before the rest: it registers the host's
 * classes and fills both tables, and it invalidates handles from before.
 */
#include "support/fake_jni.h"

#include <cstdarg>
#include <deque>

namespace brixtest {
namespace {

// The maps stay empty for classes and members. On an object they hold the values the field setters
// wrote, keyed by field name.
struct Entity {
    std::string className;
    std::string member;  // field or method name; empty for classes and objects
    std::map<std::string, float> floats;
    std::map<std::string, int32_t> ints;
    std::map<std::string, bool> booleans;
    std::map<std::string, jobject> objects;
};

FakeJniRecord record;
std::deque<Entity> entities;  // stable addresses: a handle is a pointer to its entity
// Both maps cache handles, so that looking up the same class or member twice gives the same
// pointer. They point into entities and must be cleared together with it.
std::map<std::string, Entity*> classHandles;
std::map<std::string, Entity*> memberHandles;
std::map<std::string, std::string> signatures;  // "class.member" -> signature
JNINativeInterface_ envTable;
JNIInvokeInterface_ vmTable;
JNIEnv envInstance;
JavaVM vmInstance;

constexpr const char* kTransfer = "com/ostrel/usbhost/UsbCustomTransfer";
constexpr const char* kActivityThread = "android/app/ActivityThread";
constexpr const char* kApplication = "android/app/Application";

// No check is made: the handle must come from newEntity since the last reset.
Entity* entityOf(const void* handle) {
    return static_cast<Entity*>(const_cast<void*>(handle));
}

Entity* newEntity(const std::string& className, const std::string& member = "") {
    entities.push_back(Entity{className, member, {}, {}, {}, {}});
    return &entities.back();
}

// Only the counter tracks the reference. Deleting it does not free the entity, so a test can still
// read the object's fields after the native code has let go of it.
jobject newLocal(const std::string& className) {
    ++record.liveLocalRefs;
    return reinterpret_cast<jobject>(newEntity(className));
}

// Every JNI function but the exception-safe ones must find no exception pending and no call
// that ran Java left unchecked.
void enter(const char* name, bool exceptionAllowed = false) {
    record.calls.push_back(name);
    // A violation is noted but does not stop the call, which goes on to give its normal answer.
    // checkDue counts even when the Java call threw nothing, so a skipped check shows up without a
    // real exception.
    if (!exceptionAllowed && (record.exceptionPending || record.checkDue)) {
        record.violations.push_back(name);
    }
}

void raise() {
    record.exceptionPending = true;
}

// Serves field and method lookups alike. A null class, a name the host does not offer, or a
// different signature leaves an exception pending and gives null. For instance "x" of
// com/ostrel/bean/NVector2 is found with "F", while asking for it with "I" raises.
void* lookupMember(jclass cls, const char* name, const char* signature) {
    if (cls == nullptr) {
        raise();
        return nullptr;
    }
    const std::string& className = entityOf(cls)->className;
    const std::string key = className + "." + name;
    record.lookups.push_back(key);
    auto members = record.classMembers.find(className);
    bool offered = false;
    if (members != record.classMembers.end()) {
        for (const std::string& m : members->second) offered = offered || m == name;
    }
    if (!offered || signatures[key] != signature) {
        raise();
        return nullptr;
    }
    // The reference points into the map, so the assignment below also fills the cache. The key has
    // no signature in it, so a class can hold one member per name.
    Entity*& handle = memberHandles[key];
    if (handle == nullptr) handle = newEntity(className, name);
    return handle;
}

jint JNICALL getJavaVM(JNIEnv*, JavaVM** vm) {
    enter("GetJavaVM");
    *vm = &vmInstance;
    return JNI_OK;
}

jclass JNICALL findClass(JNIEnv*, const char* name) {
    enter("FindClass");
    record.lookups.push_back(name);
    if (record.classMembers.count(name) == 0) {
        raise();
        return nullptr;
    }
    Entity*& handle = classHandles[name];
    if (handle == nullptr) handle = newEntity(name);
    ++record.liveLocalRefs;
    return reinterpret_cast<jclass>(handle);
}

jobject JNICALL newGlobalRef(JNIEnv*, jobject ref) {
    enter("NewGlobalRef");
    if (ref != nullptr) ++record.globalRefs;
    // The global reference is the same pointer as the local one, so only the counters tell them
    // apart.
    return ref;
}

void JNICALL deleteLocalRef(JNIEnv*, jobject ref) {
    enter("DeleteLocalRef", true);
    if (ref != nullptr) --record.liveLocalRefs;
}

jboolean JNICALL exceptionCheck(JNIEnv*) {
    enter("ExceptionCheck", true);
    // The check settles checkDue but leaves exceptionPending set. After a check that reports an
    // exception, further ordinary calls therefore still count as violations until
    // fakeJniReturnToJava or a reset.
    record.checkDue = false;
    return record.exceptionPending ? JNI_TRUE : JNI_FALSE;
}

jfieldID JNICALL getFieldID(JNIEnv*, jclass cls, const char* name, const char* sig) {
    enter("GetFieldID");
    return static_cast<jfieldID>(lookupMember(cls, name, sig));
}

jmethodID JNICALL getMethodID(JNIEnv*, jclass cls, const char* name, const char* sig) {
    enter("GetMethodID");
    return static_cast<jmethodID>(lookupMember(cls, name, sig));
}

jmethodID JNICALL getStaticMethodID(JNIEnv*, jclass cls, const char* name, const char* sig) {
    enter("GetStaticMethodID");
    return static_cast<jmethodID>(lookupMember(cls, name, sig));
}

// The method is chosen by its member name alone; the class argument is not looked at. An unknown
// name gives null without raising.
jobject JNICALL callStaticObjectMethodV(JNIEnv*, jclass, jmethodID method, va_list args) {
    enter("CallStaticObjectMethod");
    const std::string& name = entityOf(method)->member;
    jobject result = nullptr;
    if (name == "currentActivityThread") {
        if (!record.activityThreadReturnsNull) result = newLocal(kActivityThread);
    } else if (name == "getInstance") {
        // The argument is read only in this branch, because currentActivityThread is registered
        // with no parameters.
        record.contextPassedToGetInstance = va_arg(args, jobject);
        if (!record.getInstanceReturnsNull) {
            // The instance is made once and kept, so repeated calls return the same object. It
            // comes from newEntity rather than newLocal because the reference is counted
            // separately below, once per call.
            if (record.transferInstance == nullptr) {
                record.transferInstance = reinterpret_cast<jobject>(newEntity(kTransfer));
            }
            ++record.liveLocalRefs;
            result = record.transferInstance;
        }
    }
    // Set after enter has run, so this call is not blamed for it; the next one is if no
    // ExceptionCheck comes between. A null result needs the check as well.
    record.checkDue = true;
    return result;
}

jobject JNICALL callObjectMethodV(JNIEnv*, jobject, jmethodID method, va_list) {
    enter("CallObjectMethod");
    jobject result = nullptr;
    if (entityOf(method)->member == "getApplication") result = newLocal(kApplication);
    record.checkDue = true;
    return result;
}

void JNICALL callVoidMethodV(JNIEnv*, jobject receiver, jmethodID method, va_list args) {
    enter("CallVoidMethod");
    if (entityOf(method)->member == "vrHomeCallBack") {
        const jint value = va_arg(args, jint);
        // Recorded before the hook runs, so onCallback already finds this callback in the record.
        // The exception is raised after the hook, as if Java threw at the end of the method.
        record.callbacks.push_back(FakeCallback{value, receiver});
        if (record.onCallback) record.onCallback(value);
        if (record.callbackThrows) raise();
    }
    record.checkDue = true;
}

jobject JNICALL newObjectV(JNIEnv*, jclass cls, jmethodID, va_list) {
    enter("NewObject");
    // Set before the failure branch, so that the caller owes a check whether or not the object was
    // made.
    record.checkDue = true;
    const std::string& className = entityOf(cls)->className;
    if (className == record.failNewObjectOf) {
        raise();  // OutOfMemoryError
        return nullptr;
    }
    return newLocal(className);
}

// The pointer to member picks the map, so the four setters share one body. Value is deduced from
// both the map and the argument, and the two must agree exactly, which is why the setters convert
// first. A null object only gets the field's name noted.
template <typename Value>
void writeField(const char* name, std::map<std::string, Value> Entity::*slot, jobject object,
                jfieldID field, Value value) {
    enter(name);
    if (object == nullptr) {
        record.fieldWritesOnNull.push_back(entityOf(field)->member);
        return;
    }
    (entityOf(object)->*slot)[entityOf(field)->member] = value;
}

void JNICALL setFloatField(JNIEnv*, jobject o, jfieldID f, jfloat v) {
    writeField("SetFloatField", &Entity::floats, o, f, static_cast<float>(v));
}
void JNICALL setIntField(JNIEnv*, jobject o, jfieldID f, jint v) {
    writeField("SetIntField", &Entity::ints, o, f, static_cast<int32_t>(v));
}
void JNICALL setBooleanField(JNIEnv*, jobject o, jfieldID f, jboolean v) {
    writeField("SetBooleanField", &Entity::booleans, o, f, v != JNI_FALSE);
}
void JNICALL setObjectField(JNIEnv*, jobject o, jfieldID f, jobject v) {
    writeField("SetObjectField", &Entity::objects, o, f, v);
}

// Does not go through enter, so it shows neither in calls nor in violations. The version is
// recorded for the test but does not affect the answer.
jint JNICALL getEnv(JavaVM*, void** env, jint version) {
    record.versionAsked = version;
    if (record.threadDetached) {
        *env = nullptr;
        return JNI_EDETACHED;
    }
    *env = &envInstance;
    return JNI_OK;
}

// Names go into the record, where a test may remove them, and signatures into a separate map.
// Removal need only touch the names, since lookupMember requires the name to be offered before it
// compares signatures.
void addClass(const std::string& className,
              const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<std::string>& names = record.classMembers[className];
    for (const auto& m : members) {
        names.push_back(m.first);
        signatures[className + "." + m.first] = m.second;
    }
}

}  // namespace

void fakeJniReset() {
    // The old state must go before addClass runs, because addClass writes into both the record and
    // signatures. Assigning to the record keeps its address, so a reference from fakeJni stays
    // valid.
    record = FakeJniRecord{};
    entities.clear();
    classHandles.clear();
    memberHandles.clear();
    signatures.clear();
    const std::string v2 = "Lcom/ostrel/bean/NVector2;";
    const std::string v3 = "Lcom/ostrel/bean/NVector3;";
    addClass("com/ostrel/bean/NVector2", {{"x", "F"}, {"y", "F"}, {"<init>", "()V"}});
    addClass("com/ostrel/bean/NVector3", {{"x", "F"}, {"y", "F"}, {"z", "F"}, {"<init>", "()V"}});
    addClass("com/ostrel/bean/NQuaternion",
             {{"w", "F"}, {"x", "F"}, {"y", "F"}, {"z", "F"}, {"<init>", "()V"}});
    addClass("com/ostrel/bean/NTrackedDevicePose", {{"pos", v3},
                                                    {"rot", "Lcom/ostrel/bean/NQuaternion;"},
                                                    {"vecVelocity", v3},
                                                    {"vecAngularVelocity", v3},
                                                    {"status", "I"},
                                                    {"bDeviceIsConnected", "Z"},
                                                    {"<init>", "()V"}});
    addClass("com/ostrel/bean/NControllerState", {{"buttons", "I"},
                                                  {"touches", "I"},
                                                  {"touchpadAxis", v2},
                                                  {"rAxis1", v2},
                                                  {"rAxis2", v2},
                                                  {"rAxis3", v2},
                                                  {"rAxis4", v2},
                                                  {"<init>", "()V"}});
    addClass(kTransfer,
             {{"getInstance", "(Landroid/content/Context;)Lcom/ostrel/usbhost/UsbCustomTransfer;"},
              {"vrHomeCallBack", "(I)V"}});
    addClass(kActivityThread, {{"currentActivityThread", "()Landroid/app/ActivityThread;"},
                               {"getApplication", "()Landroid/app/Application;"}});

    // Entries not assigned below stay null, so the code under test can use just the functions
    // listed here.
    envTable = JNINativeInterface_{};
    envTable.GetJavaVM = &getJavaVM;
    envTable.FindClass = &findClass;
    envTable.NewGlobalRef = &newGlobalRef;
    envTable.DeleteLocalRef = &deleteLocalRef;
    envTable.ExceptionCheck = &exceptionCheck;
    envTable.GetFieldID = &getFieldID;
    envTable.GetMethodID = &getMethodID;
    envTable.GetStaticMethodID = &getStaticMethodID;
    // The V forms are enough for C++ callers: the variadic JNIEnv wrappers pack their arguments
    // into a va_list and call these entries.
    envTable.CallStaticObjectMethodV = &callStaticObjectMethodV;
    envTable.CallObjectMethodV = &callObjectMethodV;
    envTable.CallVoidMethodV = &callVoidMethodV;
    envTable.NewObjectV = &newObjectV;
    envTable.SetFloatField = &setFloatField;
    envTable.SetIntField = &setIntField;
    envTable.SetBooleanField = &setBooleanField;
    envTable.SetObjectField = &setObjectField;
    envInstance.functions = &envTable;
    vmTable = JNIInvokeInterface_{};
    vmTable.GetEnv = &getEnv;
    vmInstance.functions = &vmTable;
}

FakeJniRecord& fakeJni() {
    return record;
}
JNIEnv* fakeJniEnv() {
    return &envInstance;
}
JavaVM* fakeJavaVm() {
    return &vmInstance;
}

// Affects later lookups only; a handle found earlier keeps working.
void fakeJniRemoveClass(const std::string& className) {
    record.classMembers.erase(className);
}

void fakeJniRemoveMember(const std::string& className, const std::string& member) {
    auto found = record.classMembers.find(className);
    if (found == record.classMembers.end()) return;
    std::vector<std::string>& names = found->second;
    for (auto it = names.begin(); it != names.end();) {
        // erase returns the element after the removed one, so the iterator steps forward by itself
        // only when the name is kept.
        it = *it == member ? names.erase(it) : it + 1;
    }
}

void fakeJniReturnToJava() {
    record.exceptionPending = false;
    record.checkDue = false;
    // Local references end when a native method returns, so a test that looks for leaks must read
    // the count before this call. Global references are left counted.
    record.liveLocalRefs = 0;
}

float fakeFloatField(jobject object, const std::string& field) {
    // at throws for a field that was not written, so a missing write cannot pass for a zero. The
    // other readers do the same.
    return entityOf(object)->floats.at(field);
}
int32_t fakeIntField(jobject object, const std::string& field) {
    return entityOf(object)->ints.at(field);
}
bool fakeBooleanField(jobject object, const std::string& field) {
    return entityOf(object)->booleans.at(field);
}
jobject fakeObjectField(jobject object, const std::string& field) {
    return entityOf(object)->objects.at(field);
}
std::string fakeClassOf(jobject object) {
    return entityOf(object)->className;
}

}  // namespace brixtest
