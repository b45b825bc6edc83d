// The JNI shell of frame intake, against a fake JNI environment that hands out the elements of
// byte arrays the way a VM may: pinned (the Java array's own storage) or as a copy. Every
// buffer obtained must be released once, discarding changes, and the Java arrays must come
// back as they went in.
#include <gtest/gtest.h>

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "brix/BrixCore.h"
#include "support/jni_entries.h"
#include "support/log_capture.h"
#include "support/report_builder.h"

namespace {

// A Java byte[] as the fake VM keeps it.
struct FakeByteArray {
    // The array's own contents; its size is the length the fake VM reports, and the tests compare
    // it with a snapshot taken before the call.
    std::vector<jbyte> storage;
    bool refuseElements = false;  // GetByteArrayElements fails (OutOfMemoryError pending)
    bool handOutCopies = false;
    // Backing memory for a handed-out copy. It stays here after the release, so a write back can
    // still read what the intake left in it.
    std::vector<jbyte> copy;
    // Counts successful hand-outs. A null or refused array leaves this and released at 0, so the
    // check that they are equal holds for it too.
    int handedOut = 0;
    int released = 0;
    std::vector<jint> releaseModes;
    // Set when the caller passes a non-null isCopy; the tests expect the intake to pass null.
    bool copyFlagRequested = false;
    const jbyte* lastHandedOut = nullptr;
    bool releasedWhatWasHandedOut = true;
};

struct FakeLongArray {
    std::vector<jlong> storage;
};

// The fake VM: the environment and what it saw.
struct FakeVm {
    // Value initialisation sets every function pointer to null, so a JNI function that SetUp does
    // not install cannot be called by accident.
    JNINativeInterface_ table{};
    JNIEnv env{};
    bool exceptionPending = false;
    // Raised by the length, elements and region fakes. Releasing is not counted, because JNI
    // permits it while an exception is pending.
    int callsWhileExceptionPending = 0;
    bool refuseNewArrays = false;
    // Handles given to the library are addresses of these elements, so the vector must not
    // reallocate while one is in use.
    std::vector<FakeLongArray> longArrays;
};

// The fakes ignore their JNIEnv argument and reach their state through this pointer, which is
// valid only between SetUp and TearDown.
FakeVm* gVm = nullptr;

FakeByteArray* byteArrayOf(jarray array) {
    return reinterpret_cast<FakeByteArray*>(array);
}

jsize JNICALL fakeGetArrayLength(JNIEnv*, jarray array) {
    if (gVm->exceptionPending) ++gVm->callsWhileExceptionPending;
    FakeByteArray* a = byteArrayOf(array);
    return static_cast<jsize>(a->storage.size());
}

// Refusal comes before any counting, so a failed call owes no release. Otherwise the call records
// the pointer it returns, for the release to be checked against.
jbyte* JNICALL fakeGetByteArrayElements(JNIEnv*, jbyteArray array, jboolean* isCopy) {
    if (gVm->exceptionPending) ++gVm->callsWhileExceptionPending;
    FakeByteArray* a = byteArrayOf(array);
    if (isCopy != nullptr) a->copyFlagRequested = true;
    if (a->refuseElements) {
        // A real VM also returns null with the exception left pending, so the intake must make no
        // further ordinary JNI call after this.
        gVm->exceptionPending = true;
        return nullptr;
    }
    ++a->handedOut;
    jbyte* elements;
    // Even an empty array's elements have an address: only a failure returns null.
    a->storage.reserve(1);
    if (a->handOutCopies) {
        a->copy = a->storage;
        a->copy.reserve(1);
        elements = a->copy.data();
    } else {
        elements = a->storage.data();
    }
    if (isCopy != nullptr) *isCopy = a->handOutCopies ? JNI_TRUE : JNI_FALSE;
    a->lastHandedOut = elements;
    return elements;
}

// Records the release before acting on it, so a wrong pointer or mode turns up as a failed
// expectation in the test.
void JNICALL fakeReleaseByteArrayElements(JNIEnv*, jbyteArray array, jbyte* elements, jint mode) {
    FakeByteArray* a = byteArrayOf(array);
    ++a->released;
    a->releaseModes.push_back(mode);
    if (elements != a->lastHandedOut) a->releasedWhatWasHandedOut = false;
    // As in a VM, every mode but JNI_ABORT writes a copy back. Pinned elements need no such step:
    // a write to them has already reached storage.
    if (a->handOutCopies && mode != JNI_ABORT) {
        std::copy(a->copy.begin(), a->copy.end(), a->storage.begin());
    }
}

// Elements start at zero, as in a new Java long[]. A refusal leaves the exception pending and adds
// no array.
jlongArray JNICALL fakeNewLongArray(JNIEnv*, jsize length) {
    if (gVm->refuseNewArrays) {
        gVm->exceptionPending = true;
        return nullptr;
    }
    gVm->longArrays.push_back(FakeLongArray{std::vector<jlong>(static_cast<size_t>(length))});
    return reinterpret_cast<jlongArray>(&gVm->longArrays.back());
}

void JNICALL fakeSetLongArrayRegion(JNIEnv*, jlongArray array, jsize start, jsize length,
                                    const jlong* values) {
    if (gVm->exceptionPending) ++gVm->callsWhileExceptionPending;
    FakeLongArray* a = reinterpret_cast<FakeLongArray*>(array);
    std::copy(values, values + length, a->storage.begin() + start);
}

class JniIntake : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the functions the intake may use are present: any other call crashes the test.
        vm.table.GetArrayLength = &fakeGetArrayLength;
        vm.table.GetByteArrayElements = &fakeGetByteArrayElements;
        vm.table.ReleaseByteArrayElements = &fakeReleaseByteArrayElements;
        vm.table.NewLongArray = &fakeNewLongArray;
        vm.table.SetLongArrayRegion = &fakeSetLongArrayRegion;
        // In C++ a JNIEnv is a thin wrapper whose methods call through this table pointer, so the
        // library's ordinary env calls land in the fakes.
        vm.env.functions = &vm.table;
        // Room for four arrays up front keeps the handles from fakeNewLongArray valid while
        // further ones are added.
        vm.longArrays.reserve(4);
        gVm = &vm;
        brixtest::logCaptureInstall();
        brixtest::setConnectedStatus(1);
    }

    void TearDown() override {
        brixtest::setConnectedStatus(0);
        gVm = nullptr;
    }

    // Fills the array with 0x5A and lays the report over its start: a longer array keeps filler at
    // its end, a shorter one cuts the report off.
    static FakeByteArray arrayHolding(const brixtest::Report& report, size_t length) {
        FakeByteArray a;
        a.storage.assign(length, 0x5A);
        std::copy_n(report.begin(), std::min(length, report.size()), a.storage.begin());
        return a;
    }

    static jbyteArray handle(FakeByteArray* a) { return reinterpret_cast<jbyteArray>(a); }

    // A null pointer becomes a null Java reference, which is how the tests pass a missing array.
    void send(FakeByteArray* a5, FakeByteArray* a6) {
        Java_com_ostrel_bean_JNICore_sendDataToJNI(&vm.env, nullptr, handle(a5), handle(a6));
    }

    // Equal counts cover both outcomes: 1 and 1 for an array that was obtained, 0 and 0 for one
    // that was null or refused.
    static void expectReleasedOnceDiscarding(const FakeByteArray& a, const char* which) {
        EXPECT_EQ(a.released, a.handedOut) << which;
        EXPECT_TRUE(a.releasedWhatWasHandedOut) << which;
        for (jint mode : a.releaseModes) EXPECT_EQ(mode, JNI_ABORT) << which;
        EXPECT_FALSE(a.copyFlagRequested) << which;
    }

    FakeVm vm;
};

// A pair the battery decoder recognises once it is decoded.
brixtest::ReportPair probeWire() {
    brixtest::ReportPair pair = brixtest::acceptedPlainPair();
    // Set before enciphering, so the byte has to survive deciphering; device type 1 then reports
    // it as level 3.
    pair.a5[A5_LEFT_BATTERY] = 200;
    return brixtest::enciphered(pair);
}

// The order matters: the values index the name tables in PrintTo and kindPairName, so a new kind
// needs an entry in both, and in kAllKinds to be run.
enum class ArrayKind { Whole, Long, Short, Empty, Null, Refused };

void PrintTo(ArrayKind kind, std::ostream* out) {
    static const char* const kNames[] = {"whole", "long", "short", "empty", "null", "refused"};
    *out << kNames[static_cast<int>(kind)];
}

// A 4096-byte array counts as a report because its first REPORT_SIZE bytes are one; an array a
// single byte short does not.
bool carriesAReport(ArrayKind kind) {
    return kind == ArrayKind::Whole || kind == ArrayKind::Long;
}

FakeByteArray arrayOfKind(ArrayKind kind, const brixtest::Report& report) {
    // Whole, Null and Refused keep the full length, so for a refused array the failure to get its
    // elements is the sole reason to drop the pair.
    size_t length = REPORT_SIZE;
    if (kind == ArrayKind::Long) length = 4096;
    if (kind == ArrayKind::Short) length = REPORT_SIZE - 1;
    if (kind == ArrayKind::Empty) length = 0;
    FakeByteArray a;
    a.storage.assign(length, 0x5A);
    std::copy_n(report.begin(), std::min(length, report.size()), a.storage.begin());
    a.refuseElements = kind == ArrayKind::Refused;
    return a;
}

using KindPair = std::tuple<ArrayKind, ArrayKind>;

class JniIntakeArrays : public JniIntake, public ::testing::WithParamInterface<KindPair> {};

TEST_P(JniIntakeArrays, EveryObtainedBufferIsReleasedAndOnlyWholeReportsDecode) {
    const ArrayKind a5Kind = std::get<0>(GetParam());
    const ArrayKind a6Kind = std::get<1>(GetParam());
    const brixtest::ReportPair wire = probeWire();
    FakeByteArray a5 = arrayOfKind(a5Kind, wire.a5);
    FakeByteArray a6 = arrayOfKind(a6Kind, wire.a6);
    const std::vector<jbyte> a5Given = a5.storage;
    const std::vector<jbyte> a6Given = a6.storage;

    // A Null kind still has its array object, which is simply not passed; its counters stay at 0
    // and the release checks below apply unchanged.
    send(a5Kind == ArrayKind::Null ? nullptr : &a5, a6Kind == ArrayKind::Null ? nullptr : &a6);

    const bool decoded = carriesAReport(a5Kind) && carriesAReport(a6Kind);
    EXPECT_EQ(GetElectricityByDeviceType(1), decoded ? 3 : 0);
    const IntakeDiagnostics d = GetIntakeDiagnostics();
    // The pair counts as received even when an array is unusable, and then as one array drop, even
    // if both arrays are at fault.
    EXPECT_EQ(d.received, 1u);
    EXPECT_EQ(d.decodedMeasured, decoded ? 1u : 0u);
    EXPECT_EQ(d.droppedArray, decoded ? 0u : 1u);
    EXPECT_EQ(brixtest::logCaptureMessages(),
              std::vector<std::string>{"Java_com_ostrel_bean_JNICore_sendDataToJNI"});

    expectReleasedOnceDiscarding(a5, "A5");
    expectReleasedOnceDiscarding(a6, "A6");
    // With A5 refused, for example, even asking for the length of A6 afterwards would be counted
    // here.
    EXPECT_EQ(vm.callsWhileExceptionPending, 0) << "JNI calls made with an exception pending";
    // The elements were the arrays' own storage: the intake wrote nothing into them.
    EXPECT_EQ(a5.storage, a5Given);
    EXPECT_EQ(a6.storage, a6Given);
}

// Builds names such as A5Long_A6Null; GoogleTest needs them unique and made of letters, digits and
// underscores.
std::string kindPairName(const ::testing::TestParamInfo<KindPair>& param) {
    static const char* const kNames[] = {"Whole", "Long", "Short", "Empty", "Null", "Refused"};
    return std::string("A5") + kNames[static_cast<int>(std::get<0>(param.param))] + "_A6" +
           kNames[static_cast<int>(std::get<1>(param.param))];
}

const ArrayKind kAllKinds[] = {ArrayKind::Whole, ArrayKind::Long, ArrayKind::Short,
                               ArrayKind::Empty, ArrayKind::Null, ArrayKind::Refused};

// Six kinds for each array give 36 pairs, of which the four made of Whole and Long decode.
INSTANTIATE_TEST_SUITE_P(Kinds, JniIntakeArrays,
                         ::testing::Combine(::testing::ValuesIn(kAllKinds),
                                            ::testing::ValuesIn(kAllKinds)),
                         kindPairName);

// Here a release with mode 0 would copy the buffer back over storage, so the mode check matters
// even if the intake wrote nothing.
TEST_F(JniIntake, CopiedElementsAreDiscarded) {
    const brixtest::ReportPair wire = probeWire();
    FakeByteArray a5 = arrayHolding(wire.a5, REPORT_SIZE);
    FakeByteArray a6 = arrayHolding(wire.a6, REPORT_SIZE);
    a5.handOutCopies = true;
    a6.handOutCopies = true;
    const std::vector<jbyte> a5Given = a5.storage;
    const std::vector<jbyte> a6Given = a6.storage;

    send(&a5, &a6);

    EXPECT_EQ(GetElectricityByDeviceType(1), 3);
    expectReleasedOnceDiscarding(a5, "A5");
    expectReleasedOnceDiscarding(a6, "A6");
    EXPECT_EQ(a5.storage, a5Given);
    EXPECT_EQ(a6.storage, a6Given);
}

// getIntakeDiagnostics hands the counters to Java in the order IntakeDiagnostics.java reads
// them.
TEST_F(JniIntake, DiagnosticsReachJavaInTheirOrder) {
    const brixtest::ReportPair wire = probeWire();
    brixtest::ReportPair derivedPlain = brixtest::acceptedPlainPair();
    derivedPlain.a6[A6_VARIANT] = 2;
    derivedPlain.a6[A6_VARIANT + 1] = 1;
    derivedPlain.a6[A6_VARIANT + 2] = 0;
    const brixtest::ReportPair derived = brixtest::enciphered(derivedPlain);
    brixtest::ReportPair badMarker = wire;
    // The marker is changed on the wire form, since it travels unenciphered; the variant below is
    // changed on the plain pair, which is enciphered afterwards.
    badMarker.a5[A5_MARKER] = 0;
    brixtest::ReportPair badVariant = brixtest::acceptedPlainPair();
    badVariant.a6[A6_VARIANT] = 9;
    const brixtest::ReportPair badVariantWire = brixtest::enciphered(badVariant);
    // The given length applies to A5 alone, so REPORT_SIZE - 1 makes one short array. The pairs go
    // straight to SendReportPair, past the JNI shell.
    auto sendTimes = [](const brixtest::ReportPair& pair, int times, int32_t length) {
        for (int i = 0; i < times; ++i) {
            SendReportPair(pair.a5.data(), length, pair.a6.data(), REPORT_SIZE);
        }
    };
    // Every outcome gets its own count, from 1 to 6, so two counters handed over in swapped places
    // would show.
    sendTimes(wire, 1, REPORT_SIZE);            // decoded, measured
    sendTimes(derived, 2, REPORT_SIZE);         // decoded, derived
    sendTimes(wire, 3, REPORT_SIZE - 1);        // dropped: array
    sendTimes(badMarker, 5, REPORT_SIZE);       // dropped: marker
    sendTimes(badVariantWire, 6, REPORT_SIZE);  // dropped: variant
    // Comes last because the key makes the intake drop the very pair it accepted at first.
    brixtest::setChannelKey(77);
    sendTimes(wire, 4, REPORT_SIZE);  // dropped: channel

    const jlongArray result = Java_com_ostrel_bean_JNICore_getIntakeDiagnostics(&vm.env, nullptr);
    ASSERT_NE(result, nullptr);
    // Received is 1 + 2 + 3 + 4 + 5 + 6 = 21; then measured, derived, array, channel, marker and
    // variant, and three counters still at 0.
    const std::vector<jlong> expected = {21, 1, 2, 3, 4, 5, 6, 0, 0, 0};
    EXPECT_EQ(reinterpret_cast<FakeLongArray*>(result)->storage, expected);
}

TEST_F(JniIntake, DiagnosticsWithoutMemoryLeaveTheExceptionToJava) {
    // The entry must notice the null array and return it without filling it, since
    // SetLongArrayRegion would be a call with the exception pending.
    vm.refuseNewArrays = true;
    EXPECT_EQ(Java_com_ostrel_bean_JNICore_getIntakeDiagnostics(&vm.env, nullptr), nullptr);
    EXPECT_EQ(vm.callsWhileExceptionPending, 0);
}

}  // namespace
