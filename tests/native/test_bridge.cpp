// Start-up, home callback and getters of the Java bridge against a fake JNI host: the failure
// table of start-up, the exception discipline, reference bookkeeping and the getters' behaviour
// when an object cannot be created. The same bridge runs against a real VM in the JVM suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "jni/bridge.h"
#include "support/fake_jni.h"
#include "support/log_capture.h"
#include "store/store.h"

using brixtest::fakeJni;

extern "C" {
// The JVM finds native methods by their exported names, so the spelling setConectedStatus is part
// of the interface and has to match the library's symbol. C linkage keeps the names unmangled.
void Java_com_ostrel_bean_JNICore_setConectedStatus(JNIEnv*, jobject, jint);
void Java_com_ostrel_bean_JNICore_setHmdType(JNIEnv*, jobject, jint);
void Java_com_ostrel_bean_JNICore_setHmdTrackingCenter(JNIEnv*, jobject, jfloat, jfloat, jfloat);
}

namespace {

// The log text is compared exactly and differs from the name of the function that writes it, so
// renaming the entry point must not change these strings.
const char* const kStart = "Java_com_fendril_JNITest_initSo start";
const char* const kEnd = "Java_com_fendril_JNITest_initSo end";

void initSo() {
    Java_com_ostrel_bean_JNICore_initSo(brixtest::fakeJniEnv(), nullptr);
}

// Every test on this fixture starts with a fresh fake host and an empty log. The tests also count
// on a bridge that has not started yet, because initSo does its work just once.
class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        brixtest::fakeJniReset();
        brixtest::logCaptureInstall();
    }
};

// Covers the whole successful start-up: both log lines, the exact lookup sequence, the cached
// handles and the reference balance.
TEST_F(BridgeTest, InitSoCachesEverythingInTableOrderAndLeavesNoLocalReference) {
    const BridgeHandles& bridgeHandles = bridgeCachedHandles();  // a view of the live cache
    initSo();
    EXPECT_EQ(brixtest::logCaptureMessages(), (std::vector<std::string>{kStart, kEnd}));
    for (const brixtest::LogLine& line : brixtest::logCaptureLines()) {
        EXPECT_EQ(line.priority, 4) << line.message;
        EXPECT_EQ(line.tag, "JNIMsg") << line.message;
    }
    // The comparison is by order as well as content: each class comes directly before its own
    // members, and the value classes come before the transfer class. Adding, dropping or moving a
    // lookup in the bridge means changing this list. The method vrHomeCallBack is absent because
    // start-up does not look it up.
    const std::vector<std::string> expectedLookups = {
        "com/ostrel/bean/NVector2",
        "com/ostrel/bean/NVector2.x",
        "com/ostrel/bean/NVector2.y",
        "com/ostrel/bean/NVector3",
        "com/ostrel/bean/NVector3.x",
        "com/ostrel/bean/NVector3.y",
        "com/ostrel/bean/NVector3.z",
        "com/ostrel/bean/NQuaternion",
        "com/ostrel/bean/NQuaternion.w",
        "com/ostrel/bean/NQuaternion.x",
        "com/ostrel/bean/NQuaternion.y",
        "com/ostrel/bean/NQuaternion.z",
        "com/ostrel/bean/NTrackedDevicePose",
        "com/ostrel/bean/NTrackedDevicePose.pos",
        "com/ostrel/bean/NTrackedDevicePose.rot",
        "com/ostrel/bean/NTrackedDevicePose.vecVelocity",
        "com/ostrel/bean/NTrackedDevicePose.vecAngularVelocity",
        "com/ostrel/bean/NTrackedDevicePose.status",
        "com/ostrel/bean/NTrackedDevicePose.bDeviceIsConnected",
        "com/ostrel/bean/NControllerState",
        "com/ostrel/bean/NControllerState.buttons",
        "com/ostrel/bean/NControllerState.touches",
        "com/ostrel/bean/NControllerState.touchpadAxis",
        "com/ostrel/bean/NControllerState.rAxis1",
        "com/ostrel/bean/NControllerState.rAxis2",
        "com/ostrel/bean/NControllerState.rAxis3",
        "com/ostrel/bean/NControllerState.rAxis4",
        "com/ostrel/usbhost/UsbCustomTransfer",
        "com/ostrel/usbhost/UsbCustomTransfer.getInstance",
        "android/app/ActivityThread",
        "android/app/ActivityThread.currentActivityThread",
        "android/app/ActivityThread.getApplication",
    };
    EXPECT_EQ(fakeJni().lookups, expectedLookups);
    EXPECT_EQ(bridgeHandles.javaVm, brixtest::fakeJavaVm());
    EXPECT_TRUE(bridgeHandles.valueFieldsComplete);
    ASSERT_NE(bridgeHandles.usbCustomTransferInstance, nullptr);
    EXPECT_EQ(bridgeHandles.usbCustomTransferInstance, fakeJni().transferInstance);
    // The object handed to getInstance must be the Application obtained through
    // currentActivityThread and getApplication, not the ActivityThread itself.
    ASSERT_NE(fakeJni().contextPassedToGetInstance, nullptr);
    EXPECT_EQ(brixtest::fakeClassOf(fakeJni().contextPassedToGetInstance),
              "android/app/Application");
    // Seven classes are looked up but only two global references are made, so the other references
    // are local and must be released before initSo returns.
    EXPECT_EQ(fakeJni().globalRefs, 2);
    EXPECT_EQ(fakeJni().liveLocalRefs, 0);
    EXPECT_TRUE(fakeJni().violations.empty());
    EXPECT_FALSE(fakeJni().exceptionPending);
}

TEST_F(BridgeTest, LaterInitSoLogsTheStartLineOnlyAndTouchesNothing) {
    const BridgeHandles& bridgeHandles = bridgeCachedHandles();  // a view of the live cache
    initSo();
    // This is a copy, unlike the reference above it, so the later comparisons set the handles
    // after the first start against whatever the live cache holds at the end.
    const BridgeHandles first = bridgeHandles;
    const size_t callsAfterFirst = fakeJni().calls.size();
    // Stopping neither makes a JNI call nor opens the guard again: the two starts after it log
    // only their first line, and the call count stays where the first start left it.
    Java_com_ostrel_bean_JNICore_deinitSo(brixtest::fakeJniEnv(), nullptr);
    initSo();
    initSo();
    EXPECT_EQ(brixtest::logCaptureMessages(),
              (std::vector<std::string>{kStart, kEnd, kStart, kStart}));
    EXPECT_EQ(fakeJni().calls.size(), callsAfterFirst);
    EXPECT_EQ(bridgeHandles.usbCustomTransferClass, first.usbCustomTransferClass);
    EXPECT_EQ(bridgeHandles.usbCustomTransferInstance, first.usbCustomTransferInstance);
    EXPECT_EQ(bridgeHandles.vector3Z, first.vector3Z);
}

// ---- Start-up that stops early ----

struct StartupFailure {
    // Also the suffix of the generated test name, so it may hold only letters and digits.
    const char* name;
    // At most one thing is broken per row, through a removed class, a removed member or one of the
    // two null-return flags.
    const char* missingClass;  // removed from the host, or nullptr
    const char* missingOwner;  // class of a removed member, or nullptr
    const char* missingMember;
    bool getInstanceReturnsNull;
    bool activityThreadReturnsNull;
    // Stays true when the failure comes after the value classes, because their fields are looked
    // up first.
    bool valueFieldsComplete;  // after initSo
    // True only when start-up got past the lookup of UsbCustomTransfer, even if no instance was
    // obtained from it.
    bool transferClassCached;
    // A failed lookup leaves a Java exception pending, while a method that merely returns null
    // does not. That is why only the two null-return rows expect false.
    bool exceptionPending;  // left for the Java caller of initSo
};

void PrintTo(const StartupFailure& c, std::ostream* os) {
    *os << c.name;
}

class BridgeStartupFailureTest : public BridgeTest,
                                 public ::testing::WithParamInterface<StartupFailure> {};

// Whatever step fails, start-up must stop there, release its local references and leave no
// instance cached. The home callback relies on the missing instance to stay silent.
TEST_P(BridgeStartupFailureTest, StopsWithoutTheEndLineAndKeepsTheCallbackSilent) {
    const BridgeHandles& bridgeHandles = bridgeCachedHandles();  // a view of the live cache
    const StartupFailure& c = GetParam();
    // The faults have to be in place before initSo, since a second call would not repeat the
    // lookups.
    if (c.missingClass != nullptr) brixtest::fakeJniRemoveClass(c.missingClass);
    if (c.missingMember != nullptr) brixtest::fakeJniRemoveMember(c.missingOwner, c.missingMember);
    fakeJni().getInstanceReturnsNull = c.getInstanceReturnsNull;
    fakeJni().activityThreadReturnsNull = c.activityThreadReturnsNull;

    initSo();
    EXPECT_EQ(brixtest::logCaptureMessages(), (std::vector<std::string>{kStart}));
    EXPECT_EQ(bridgeHandles.javaVm, brixtest::fakeJavaVm());
    EXPECT_EQ(bridgeHandles.valueFieldsComplete, c.valueFieldsComplete);
    EXPECT_EQ(bridgeHandles.usbCustomTransferClass != nullptr, c.transferClassCached);
    EXPECT_EQ(bridgeHandles.usbCustomTransferInstance, nullptr);
    EXPECT_EQ(fakeJni().exceptionPending, c.exceptionPending);
    EXPECT_TRUE(fakeJni().violations.empty()) << fakeJni().violations.front();
    EXPECT_EQ(fakeJni().liveLocalRefs, 0);
    // The simulated return to Java ends the native frame with its exception. Without it, the
    // silence checked below could come from a pending exception rather than from the guard.
    brixtest::fakeJniReturnToJava();

    // No retry: the guard has latched.
    const size_t calls = fakeJni().calls.size();
    initSo();
    EXPECT_EQ(fakeJni().calls.size(), calls);
    // The VM pointer is cached even after a failed start, so it cannot serve as the sign that a
    // callback is possible. The empty instance has to stop this call before any JNI function is
    // used.
    CallVRHome(8);
    EXPECT_TRUE(fakeJni().callbacks.empty());
    EXPECT_EQ(fakeJni().calls.size(), calls);
}

// NoGetInstance, for example, finds the value fields and the transfer class, then fails on the
// method: both flags are true and the exception stays pending. NoVector2Class fails at the very
// first lookup, so neither flag is set.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeStartupFailureTest,
    ::testing::Values(StartupFailure{"NoTransferClass", "com/ostrel/usbhost/UsbCustomTransfer",
                                     nullptr, nullptr, false, false, true, false, true},
                      StartupFailure{"NoGetInstance", nullptr,
                                     "com/ostrel/usbhost/UsbCustomTransfer", "getInstance", false,
                                     false, true, true, true},
                      StartupFailure{"ActivityThreadNull", nullptr, nullptr, nullptr, false, true,
                                     true, true, false},
                      StartupFailure{"GetInstanceReturnsNull", nullptr, nullptr, nullptr, true,
                                     false, true, true, false},
                      StartupFailure{"NoActivityThread", "android/app/ActivityThread", nullptr,
                                     nullptr, false, false, true, true, true},
                      StartupFailure{"NoGetApplication", nullptr, "android/app/ActivityThread",
                                     "getApplication", false, false, true, true, true},
                      StartupFailure{"NoVector2Class", "com/ostrel/bean/NVector2", nullptr, nullptr,
                                     false, false, false, false, true},
                      StartupFailure{"NoQuaternionZ", nullptr, "com/ostrel/bean/NQuaternion", "z",
                                     false, false, false, false, true},
                      StartupFailure{"NoStateAxis4", nullptr, "com/ostrel/bean/NControllerState",
                                     "rAxis4", false, false, false, false, true}),
    [](const ::testing::TestParamInfo<StartupFailure>& p) { return p.param.name; });

// A host missing a value class or field: the getters build nothing and touch no empty handle.
TEST_F(BridgeTest, GettersReturnNullWithoutJniCallsWhenValueFieldsAreIncomplete) {
    // One missing field out of all the value classes is enough to block both getters, including
    // the controller getter, which does not use this field.
    brixtest::fakeJniRemoveMember("com/ostrel/bean/NTrackedDevicePose", "status");
    initSo();
    brixtest::fakeJniReturnToJava();
    // With the status connected, a null result can only be put down to the incomplete handles, not
    // to the lack of a connection.
    setConnectedFlag(1);
    const size_t calls = fakeJni().calls.size();
    JNIEnv* env = brixtest::fakeJniEnv();
    EXPECT_EQ(Java_com_ostrel_bean_JNICore_getPoseByDeviceType(env, nullptr, 0), nullptr);
    EXPECT_EQ(Java_com_ostrel_bean_JNICore_getControllerStatesByDeviceType(env, nullptr, 1),
              nullptr);
    EXPECT_EQ(fakeJni().calls.size(), calls);
}

// Before start-up no handles are cached, so both getters must return null without using the
// environment they are given.
TEST_F(BridgeTest, GettersBeforeInitSoReturnNull) {
    JNIEnv* env = brixtest::fakeJniEnv();
    EXPECT_EQ(Java_com_ostrel_bean_JNICore_getPoseByDeviceType(env, nullptr, 0), nullptr);
    EXPECT_EQ(Java_com_ostrel_bean_JNICore_getControllerStatesByDeviceType(env, nullptr, 1),
              nullptr);
    EXPECT_TRUE(fakeJni().calls.empty());
}

// ---- The home callback ----

TEST_F(BridgeTest, CallVRHomeBeforeInitSoDoesNothing) {
    // A requested version of 0 shows that the call ended before asking the VM for an environment,
    // as no VM is cached yet.
    CallVRHome(7);
    EXPECT_EQ(fakeJni().versionAsked, 0);
    EXPECT_TRUE(fakeJni().calls.empty());
}

TEST_F(BridgeTest, CallVRHomeCallsTheCachedInstanceWithTheValueAndChecksAfterwards) {
    const BridgeHandles& bridgeHandles = bridgeCachedHandles();  // a view of the live cache
    initSo();
    std::vector<int32_t> seenInside;
    // The lambda refers to a local vector, so the callback must not fire once this test body has
    // ended.
    fakeJni().onCallback = [&](int32_t value) { seenInside.push_back(value); };
    CallVRHome(7);
    EXPECT_EQ(seenInside, std::vector<int32_t>{7});  // synchronously, before CallVRHome returned
    ASSERT_EQ(fakeJni().callbacks.size(), 1u);
    EXPECT_EQ(fakeJni().callbacks[0].value, 7);
    EXPECT_EQ(fakeJni().callbacks[0].receiver, bridgeHandles.usbCustomTransferInstance);
    // 0x10004 is JNI_VERSION_1_4, the version the bridge passes when it asks the VM for the
    // current thread's environment.
    EXPECT_EQ(fakeJni().versionAsked, 0x10004);
    EXPECT_FALSE(fakeJni().checkDue);
    // The exception check has to be the last JNI call, because the Java callback may have thrown.
    EXPECT_EQ(fakeJni().calls.back(), "ExceptionCheck");
    EXPECT_TRUE(fakeJni().violations.empty());
}

TEST_F(BridgeTest, CallVRHomeOnAThreadTheVmDoesNotKnowReturnsSilently) {
    initSo();
    // Set after initSo so that start-up succeeds on a known thread and just the callback finds
    // itself detached.
    fakeJni().threadDetached = true;
    const size_t calls = fakeJni().calls.size();
    // Drops the start and end lines, so the empty log checked below speaks for CallVRHome alone.
    brixtest::logCaptureClear();
    CallVRHome(8);
    EXPECT_TRUE(fakeJni().callbacks.empty());
    EXPECT_EQ(fakeJni().calls.size(), calls);
    EXPECT_TRUE(brixtest::logCaptureMessages().empty());
}

// After a failed lookup or a callback that threw, the exception is pending until the frame
// returns to Java: the next home callback of that frame must make no JNI call but the check.
struct PendingCase {
    // Two ways to leave an exception pending: the callback method cannot be found, or it runs and
    // throws.
    const char* name;
    bool removeCallback;
    bool callbackThrows;
    // Calls that reach Java from the first CallVRHome: none if the method is missing, one if it
    // ran and threw.
    size_t callbacksReached;
};

void PrintTo(const PendingCase& c, std::ostream* os) {
    *os << c.name;
}

class BridgePendingExceptionTest : public BridgeTest,
                                   public ::testing::WithParamInterface<PendingCase> {};

// JNI allows only a few functions while an exception is pending, so the second callback must look
// before it calls anything else.
TEST_P(BridgePendingExceptionTest, SecondCallbackInTheSameFrameMakesNoJniCall) {
    const PendingCase& c = GetParam();
    if (c.removeCallback) {
        brixtest::fakeJniRemoveMember("com/ostrel/usbhost/UsbCustomTransfer", "vrHomeCallBack");
    }
    fakeJni().callbackThrows = c.callbackThrows;
    // Removing vrHomeCallBack does not disturb this start, since the method is first looked up
    // when the callback is made.
    initSo();
    CallVRHome(8);
    EXPECT_TRUE(fakeJni().exceptionPending);
    const size_t calls = fakeJni().calls.size();
    CallVRHome(0);
    // The one extra call is the ExceptionCheck that finds the pending exception. Asking the VM for
    // the environment is not counted in calls.
    EXPECT_EQ(fakeJni().calls.size(), calls + 1);
    EXPECT_EQ(fakeJni().calls.back(), "ExceptionCheck");
    EXPECT_EQ(fakeJni().callbacks.size(), c.callbacksReached);
    EXPECT_TRUE(fakeJni().violations.empty()) << fakeJni().violations.front();

    // Once the exception has reached Java, the next frame's callback works again.
    brixtest::fakeJniReturnToJava();
    fakeJni().callbackThrows = false;
    CallVRHome(8);
    // The removed method is still missing, so that row stays at 0. The other row goes from 1 to 2,
    // which shows that one throw does not disable later callbacks.
    EXPECT_EQ(fakeJni().callbacks.size(), c.removeCallback ? 0u : c.callbacksReached + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, BridgePendingExceptionTest,
                         ::testing::Values(PendingCase{"CallbackMissing", true, false, 0},
                                           PendingCase{"CallbackThrew", false, true, 1}),
                         [](const ::testing::TestParamInfo<PendingCase>& p) {
                             return p.param.name;
                         });

// ---- Getters ----

TEST_F(BridgeTest, PoseGetterMapsTheRecordAndKeepsOnlyTheResultReference) {
    // Every number in the record differs from the others, so a value written to the wrong Java
    // field shows up.
    initSo();
    TrackedDevicePose pose{};
    pose.pos = {1.5f, -2.0f, 3.25f};
    // The native quaternion is in x, y, z, w order, while the bridge looks up its Java fields
    // starting with w. Here w is 0.927, and a mapping by position would put 0.1 there.
    pose.rot = {0.1f, 0.2f, 0.3f, 0.927f};
    pose.vecVelocity = {4.0f, 5.0f, -6.0f};
    pose.vecAngularVelocity = {-7.0f, 8.0f, 9.5f};
    pose.status = 3;
    pose.bDeviceIsConnected = true;
    setHmdTrackedDevicePose(pose);
    setConnectedFlag(1);

    jobject result =
        Java_com_ostrel_bean_JNICore_getPoseByDeviceType(brixtest::fakeJniEnv(), nullptr, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(brixtest::fakeClassOf(result), "com/ostrel/bean/NTrackedDevicePose");
    jobject rot = brixtest::fakeObjectField(result, "rot");
    EXPECT_EQ(brixtest::fakeFloatField(rot, "w"), 0.927f);
    EXPECT_EQ(brixtest::fakeFloatField(rot, "x"), 0.1f);
    EXPECT_EQ(brixtest::fakeFloatField(rot, "y"), 0.2f);
    EXPECT_EQ(brixtest::fakeFloatField(rot, "z"), 0.3f);
    jobject position = brixtest::fakeObjectField(result, "pos");
    EXPECT_EQ(brixtest::fakeFloatField(position, "z"), 3.25f);
    jobject velocity = brixtest::fakeObjectField(result, "vecVelocity");
    jobject angular = brixtest::fakeObjectField(result, "vecAngularVelocity");
    // The two velocities need objects of their own. If they shared one, the second write would
    // replace the first and both fields would read 9.5 for z.
    EXPECT_NE(velocity, angular);
    EXPECT_EQ(brixtest::fakeFloatField(velocity, "z"), -6.0f);
    EXPECT_EQ(brixtest::fakeFloatField(angular, "z"), 9.5f);
    EXPECT_EQ(brixtest::fakeIntField(result, "status"), 3);
    EXPECT_TRUE(brixtest::fakeBooleanField(result, "bDeviceIsConnected"));
    // The vectors and the quaternion are held by the result's fields, so their local references
    // can go, and the only one left is the result for the caller.
    EXPECT_EQ(fakeJni().liveLocalRefs, 1);
    EXPECT_TRUE(fakeJni().violations.empty()) << fakeJni().violations.front();
}

struct CreationFailure {
    const char* name;
    // Creation of this class fails in the fake host. Some rows name a part of the result and
    // others the result class itself, because the bridge has to clean up differently in each case.
    const char* className;
    bool poseGetter;
};

void PrintTo(const CreationFailure& c, std::ostream* os) {
    *os << c.name;
}

class BridgeCreationFailureTest : public BridgeTest,
                                  public ::testing::WithParamInterface<CreationFailure> {};

// When an object cannot be created, the getter must give up without setting fields on null,
// release whatever it made before and leave the exception for the Java caller.
TEST_P(BridgeCreationFailureTest, ReturnsNullSetsNothingOnAMissingObjectAndReleasesAll) {
    initSo();
    // Without the connected status, the getter might return null for another reason and the
    // failure would not be exercised.
    setConnectedFlag(1);
    fakeJni().failNewObjectOf = GetParam().className;
    JNIEnv* env = brixtest::fakeJniEnv();
    jobject result =
        GetParam().poseGetter
            ? Java_com_ostrel_bean_JNICore_getPoseByDeviceType(env, nullptr, 1)
            : Java_com_ostrel_bean_JNICore_getControllerStatesByDeviceType(env, nullptr, 1);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(fakeJni().exceptionPending);
    EXPECT_TRUE(fakeJni().fieldWritesOnNull.empty()) << fakeJni().fieldWritesOnNull.front();
    EXPECT_TRUE(fakeJni().violations.empty()) << fakeJni().violations.front();
    // Unlike a successful getter, which leaves one reference, a failed one leaves none, because
    // there is no result to hand back.
    EXPECT_EQ(fakeJni().liveLocalRefs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeCreationFailureTest,
    ::testing::Values(CreationFailure{"PoseVector3", "com/ostrel/bean/NVector3", true},
                      CreationFailure{"PoseQuaternion", "com/ostrel/bean/NQuaternion", true},
                      CreationFailure{"PoseResult", "com/ostrel/bean/NTrackedDevicePose", true},
                      CreationFailure{"StateVector2", "com/ostrel/bean/NVector2", false},
                      CreationFailure{"StateResult", "com/ostrel/bean/NControllerState", false}),
    [](const ::testing::TestParamInfo<CreationFailure>& p) { return p.param.name; });

// ---- Control calls ----

struct Preset {
    int32_t type;
    BrixVector3 centre;
};

void PrintTo(const Preset& c, std::ostream* os) {
    *os << "type " << c.type;
}

class BridgePresetTest : public ::testing::TestWithParam<Preset> {};

// The null environment and receiver show that the preset call needs nothing from JNI, which is why
// this suite works without the fake host.
TEST_P(BridgePresetTest, SetHmdTypeWritesThePresetCentre) {
    // The centre is first set to values that no preset uses, so a type that wrote nothing would
    // fail instead of passing on leftovers.
    SetHmdTrackingCenter(9.0f, 9.0f, 9.0f);
    Java_com_ostrel_bean_JNICore_setHmdType(nullptr, nullptr, GetParam().type);
    const BrixVector3 centre = getHmdTrackingCenter();
    EXPECT_EQ(centre.x, GetParam().centre.x);
    EXPECT_EQ(centre.y, GetParam().centre.y);
    EXPECT_EQ(centre.z, GetParam().centre.z);
}

// Types 1 and 2 have centres of their own. Every other type tried here, the negative one included,
// falls back to the same centre as 0.
INSTANTIATE_TEST_SUITE_P(Table, BridgePresetTest,
                         ::testing::Values(Preset{1, {0.0f, 0.094f, 0.048f}},
                                           Preset{2, {0.0f, 0.08f, 0.062f}},
                                           Preset{0, {0.0f, 0.065f, 0.06f}},
                                           Preset{3, {0.0f, 0.065f, 0.06f}},
                                           Preset{-1, {0.0f, 0.065f, 0.06f}}));

// The last writer wins: the explicit centre replaces all three components of the preset for type
// 1.
TEST(BridgeControl, ExplicitCentreOverridesThePresetAndConnectedStatusIsStoredAsGiven) {
    Java_com_ostrel_bean_JNICore_setHmdType(nullptr, nullptr, 1);
    Java_com_ostrel_bean_JNICore_setHmdTrackingCenter(nullptr, nullptr, 0.01f, 0.02f, 0.03f);
    const BrixVector3 centre = getHmdTrackingCenter();
    EXPECT_EQ(centre.x, 0.01f);
    EXPECT_EQ(centre.y, 0.02f);
    EXPECT_EQ(centre.z, 0.03f);
    // Values such as 2 and -5 must come back unchanged, so the flag is kept as a number and not
    // reduced to 0 or 1.
    for (int32_t status : {2, 0, 1, -5}) {
        Java_com_ostrel_bean_JNICore_setConectedStatus(nullptr, nullptr, status);
        EXPECT_EQ(getConnectedFlag(), status);
    }
    // The status is global to the library, so it is put back to 0 to keep later tests from
    // starting out connected.
    Java_com_ostrel_bean_JNICore_setConectedStatus(nullptr, nullptr, 0);
}

}  // namespace
