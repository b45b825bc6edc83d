// A JNI environment and VM made of plain function tables, for native tests of the Java bridge
// without a Java VM. It models just what the bridge uses: the host's classes and members (which a
// test may remove), object creation (which a test may make fail), local and global references,
// and pending exceptions with the checked-JNI rule: after a failed lookup or a call that runs
// Java, any JNI call but ExceptionCheck and DeleteLocalRef before the check is a violation.
//
// Single-threaded: one test thread drives it. The library sees it only through the JNIEnv and
// JavaVM it is handed, so it needs no hook in the library.
#ifndef BRIX_TEST_FAKE_JNI_H
#define BRIX_TEST_FAKE_JNI_H

#include <jni.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brixtest {

struct FakeCallback {
    int32_t value;
    jobject receiver;
};

struct FakeJniRecord {
    // What the host offers; a test removes entries before initSo.
    std::map<std::string, std::vector<std::string>> classMembers;
    // Options.
    bool threadDetached = false;  // GetEnv answers JNI_EDETACHED
    bool getInstanceReturnsNull = false;
    bool activityThreadReturnsNull = false;  // start-up before the platform has one
    bool callbackThrows = false;
    std::string failNewObjectOf;              // NewObject of this class runs out of memory
    std::function<void(int32_t)> onCallback;  // runs inside vrHomeCallBack
    // Observations.
    std::vector<FakeCallback> callbacks;
    std::vector<std::string> calls;       // JNI function names in call order
    std::vector<std::string> lookups;     // classes and "class.member" looked up, in order
    std::vector<std::string> violations;  // calls made with an exception pending or unchecked
    std::vector<std::string> fieldWritesOnNull;
    bool exceptionPending = false;
    bool checkDue = false;  // a call that runs Java has not been checked yet
    int liveLocalRefs = 0;
    int globalRefs = 0;
    jint versionAsked = 0;
    jobject contextPassedToGetInstance = nullptr;
    jobject transferInstance = nullptr;
};

// A fresh host with every class and member of the bridge, no exception pending.
void fakeJniReset();
FakeJniRecord& fakeJni();
JNIEnv* fakeJniEnv();
JavaVM* fakeJavaVm();

// Removes a class, or one member (field or method name) of a class.
void fakeJniRemoveClass(const std::string& className);
void fakeJniRemoveMember(const std::string& className, const std::string& member);
// Ends the native method: the pending exception reaches Java and is cleared there.
void fakeJniReturnToJava();

// Field values written into a fake object; the class name of an object.
float fakeFloatField(jobject object, const std::string& field);
int32_t fakeIntField(jobject object, const std::string& field);
bool fakeBooleanField(jobject object, const std::string& field);
jobject fakeObjectField(jobject object, const std::string& field);
std::string fakeClassOf(jobject object);

}  // namespace brixtest

#endif
