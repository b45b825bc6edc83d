// No heap allocation on the frame path, in the native queries and in the prediction step.
//
// The test binary counts every allocation made while a call runs: in a plain build it replaces
// the C allocator (malloc and its kin, which operator new uses too) with counting wrappers of
// the C library's own; under AddressSanitizer or ThreadSanitizer, whose allocators must stay
// in place, it counts through the sanitizer's allocation hook instead. Each case runs its calls
// a few times from a freshly loaded library, first call included.
#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "support/fake_clock.h"
#include "decode/hold.h"
#include "support/jni_entries.h"
#include "support/pose_support.h"
#include "predict/predict.h"
#include "platform/clock.h"
#include "predict/pose_query.h"
#include "store/pose_history.h"
#include "support/report_builder.h"
#include "store/store.h"

extern "C" JNIEXPORT void JNICALL Java_com_ostrel_bean_JNICore_setHmdType(JNIEnv*, jobject,
                                                                          jint type);

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void noteAllocation() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRIX_COUNT_THROUGH_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRIX_COUNT_THROUGH_SANITIZER 1
#endif
#endif

#ifdef BRIX_COUNT_THROUGH_SANITIZER
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void sanitizerMallocHook(const volatile void*, size_t) {
    noteAllocation();
}
void sanitizerFreeHook(const volatile void*) {}
void installCounter() {
    static const int installed =
        __sanitizer_install_malloc_and_free_hooks(sanitizerMallocHook, sanitizerFreeHook);
    (void)installed;
}
}  // namespace
#else
// The C library's own allocator under its internal names; the replacements below count and
// forward to it. operator new calls malloc, so it is counted here too.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    noteAllocation();
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}
void free(void* pointer) noexcept {
    __libc_free(pointer);
}
}

namespace {
void installCounter() {}
}  // namespace
#endif

namespace {

using brixtest::ReportPair;

// Counts the allocations made while body runs.
template <typename Body>
long allocationsDuring(Body body) {
    allocations.store(0);
    counting.store(true);
    body();
    counting.store(false);
    return allocations.load();
}

void droppingLogger(const struct __android_logger_data*, const char*) {}

// Both controllers tracked and charged, the base station charged: every decoder does its
// whole work. Two phases with different positions.
ReportPair fullPair(int phase, bool derived) {
    ReportPair pair = brixtest::acceptedPlainPair();
    if (derived) brixtest::makeDerived(pair);
    const int32_t step = phase * 40;
    const int leftQ[4] = {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3};
    const int rightQ[4] = {A5_RIGHT_Q0, A5_RIGHT_Q1, A5_RIGHT_Q2, A5_RIGHT_Q3};
    const int headQ[4] = {A6_HMD_Q0, A6_HMD_Q1, A6_HMD_Q2, A6_HMD_Q3};
    brixtest::putByte(pair.a5, A5_LEFT_BATTERY, 90);
    brixtest::putByte(pair.a5, A5_RIGHT_BATTERY, 90);
    brixtest::putByte(pair.a6, A6_BASE_BATTERY_OTHER, 90);
    brixtest::putByte(pair.a6, A6_BASE_BATTERY_V2, 90);
    brixtest::putByte(pair.a5, A5_LEFT_STATUS, 3);
    brixtest::putByte(pair.a6, A6_RIGHT_STATUS, 3);
    brixtest::putPair(pair.a5, A5_LEFT_POS_X, 1000 + step);
    brixtest::putPair(pair.a5, A5_RIGHT_POS_X, -1000 - step);
    brixtest::putPair(pair.a6, A6_HMD_POS_X, 500 + step);
    brixtest::putPair(pair.a6, A6_HEIGHT_OFFSET, 1500);
    brixtest::putOrientation(pair.a5, leftQ, 9000, 1000 + step, -2000, 3000);
    brixtest::putOrientation(pair.a5, rightQ, 8000, -1500, 2500 + step, 1000);
    brixtest::putOrientation(pair.a6, headQ, 9500, 500 + step, -800, 1200);
    brixtest::putPair(pair.a5, A5_LEFT_VEL_X, 150);
    brixtest::putPair(pair.a6, A6_RIGHT_VEL_X, -120);
    return pair;
}

struct Wire {
    ReportPair pairs[2];
};

Wire wire(bool derived) {
    return Wire{
        {brixtest::enciphered(fullPair(0, derived)), brixtest::enciphered(fullPair(1, derived))}};
}

void send(const ReportPair& pair, int32_t a5Length = REPORT_SIZE) {
    SendReportPair(pair.a5.data(), a5Length, pair.a6.data(), REPORT_SIZE);
}

constexpr int kRepeats = 4;

// ---- The cases: each body runs its calls kRepeats times ----

void measuredFrames() {
    static const Wire w = wire(false);
    for (int i = 0; i < kRepeats; ++i) send(w.pairs[i % 2]);
}

void derivedFrames() {
    static const Wire w = wire(true);
    for (int i = 0; i < kRepeats; ++i) {
        brixtest::fakeClockAdvance(16667);
        send(w.pairs[i % 2]);
    }
}

// A foreign channel, a wrong marker (a second log line), an unsupported variant, a short
// array and a missing one: every drop path.
void droppedFrames() {
    static const ReportPair good = brixtest::enciphered(fullPair(0, false));
    static const ReportPair badMarker = [] {
        ReportPair p = fullPair(0, false);
        brixtest::putByte(p.a6, A6_MARKER, REPORT_MARKER_A5);
        return brixtest::enciphered(p);
    }();
    static const ReportPair badVariant = [] {
        ReportPair p = fullPair(0, false);
        brixtest::putByte(p.a6, A6_VARIANT, 9);
        return brixtest::enciphered(p);
    }();
    for (int i = 0; i < kRepeats; ++i) {
        brixtest::setChannelKey(0x1234);
        send(good);
        brixtest::setChannelKey(0);
        send(badMarker);
        send(badVariant);
        send(good, REPORT_SIZE - 1);
        SendReportPair(nullptr, 0, good.a6.data(), REPORT_SIZE);
    }
}

void queries() {
    for (int i = 0; i < kRepeats; ++i) {
        for (DeviceType t = -1; t <= 4; ++t) {
            volatile int32_t sink = 0;
            sink = sink + GetPoseByDeviceType(t).status;
            sink = sink + GetControllerStatesByDeviceType(t).buttons;
            sink = sink + GetElectricityByDeviceType(t);
            sink = sink + getRawPoseByDeviceType(t).status;
            sink = sink + getRawControllerStatesByDeviceType(t).touches;
            sink = sink + getRawElectricityByDeviceType(t);
        }
    }
}

// Frames with sample times 16 ms apart, the last one of the left controller untracked.
void preparePoseHistory() {
    brixtest::fakeMonotonicInstall();
    measuredFrames();
    brixtest::fakeMonotonicAdvance(16000000);
    measuredFrames();
    TrackedDevicePose lost = GetPoseByDeviceType(DEVICE_TYPE_HMD);
    lost.status = 0;
    brixtest::fakeMonotonicAdvance(16000000);
    poseHistoryAppend(DEVICE_TYPE_LEFT_CONTROLLER, &lost, brixMonotonicNanos());
}

// Every kind of answer: before the oldest sample, at one, between two, predicted, clamped,
// held, for every device type, with the horizon limit changed between rounds.
void poseAtTimeQueries() {
    for (int i = 0; i < kRepeats; ++i) {
        SetPoseHorizonLimit(20000000 * (i + 1));
        for (DeviceType t = -1; t <= 4; ++t) {
            const int64_t newest = poseNewestSampleTimeNanos(t);
            const int64_t times[] = {INT64_MIN, newest - 40000000, newest - 8000000,
                                     newest,    newest + 25000000, INT64_MAX};
            for (int64_t time : times) {
                BrixTimedPose out;
                volatile int32_t sink = GetPoseAtTime(t, time, &out);
                sink = sink + GetPoseAtTime(t, time, nullptr);
            }
            volatile int64_t limit = GetPoseHorizonLimit();
            (void)limit;
        }
    }
}

void controlCalls() {
    for (int i = 0; i < kRepeats; ++i) {
        SetHmdTrackingCenter(0.01f, 0.02f, 0.03f);
        Java_com_ostrel_bean_JNICore_setHmdType(nullptr, nullptr, i);
        brixtest::setChannelKey(i);
        volatile float sink = getHmdTrackingCenter().y;
        (void)sink;
        (void)GetIntakeDiagnostics();
    }
    brixtest::setChannelKey(0);
}

// Derived-mode frames with the given buttons byte on both controllers, the fake clock moved on
// by stepMicros before each.
void derivedButtonFrames(uint8_t buttons, int frames, int64_t stepMicros) {
    static ReportPair pairs[256][2];
    static bool built[256];
    if (!built[buttons]) {
        for (int phase = 0; phase < 2; ++phase) {
            ReportPair p = fullPair(phase, true);
            brixtest::putByte(p.a5, A5_LEFT_BUTTONS, buttons);
            brixtest::putByte(p.a5, A5_RIGHT_BUTTONS, buttons);
            pairs[buttons][phase] = brixtest::enciphered(p);
        }
        built[buttons] = true;
    }
    for (int i = 0; i < frames; ++i) {
        brixtest::fakeClockAdvance(stepMicros);
        send(pairs[buttons][i % 2]);
    }
}

// Grip held, released, then frames inside the 32 ms window: the grip and emulation steps. The
// frame that ends the window starts the end-of-hold thread, and creating a thread is the
// platform's allocation (stack and thread control), so no case here runs a window to its end.
void holdWindowFrames() {
    derivedButtonFrames(0, 1, 16667);
    derivedButtonFrames(2, 2, 16667);
    derivedButtonFrames(0, 1, 1000);
    derivedButtonFrames(0, 2, 10000);
    // Pressing the grip again inside the window clears the hold at once.
    derivedButtonFrames(2, 1, 1000);
    derivedButtonFrames(0, 1, 1000);
    // The frames did run a hold: the last release left it active.
    EXPECT_EQ(holdIsActive(Side::Left), true);
    EXPECT_EQ(holdIsActive(Side::Right), true);
}

void prepareHoldWindow() {
    derivedButtonFrames(0, 2, 16667);
}

// The home button pressed after more than half a second, then held past the threshold: the
// home timers fire CallVRHome (silent here, with no Java VM).
void homeGestureFrames() {
    derivedButtonFrames(0, 1, 600000);
    derivedButtonFrames(8, 1, 600000);
    derivedButtonFrames(8, 1, 600000);
    derivedButtonFrames(0, 1, 16667);
}

using brixtest::trackedPose;

// Both sides' steps, with a new published position and with the held one, and the step
// functions on their own.
void predictionSteps() {
    for (int i = 0; i < kRepeats; ++i) {
        setLeftControllerTrackedDevicePose(trackedPose(0.1f * static_cast<float>(i + 1)));
        setRightControllerTrackedDevicePose(trackedPose(-0.1f * static_cast<float>(i + 1)));
        predictionSideStep(Side::Left);
        predictionSideStep(Side::Right);
        predictionSideStep(Side::Left);
        predictionSideStep(Side::Right);
        TrackedDevicePose pose = trackedPose(0.5f);
        Inertial_navigationL(&pose, 0.003f, 1);
        Inertial_navigationR(&pose, 0.003f, 0);
        KalmanState filterState{};
        volatile double sink = Filter_Kalman(1.0, 2.0, 3.0, &filterState);
        (void)sink;
    }
}

// Waits, with a deadline, until the predicted left pose has moved the given number of times.
int waitForPredictedMoves(int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    float last = GetPoseByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER).pos.x;
    int moves = 0;
    while (moves < wanted && std::chrono::steady_clock::now() < deadline) {
        const float x = GetPoseByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER).pos.x;
        if (x != last) ++moves;
        last = x;
    }
    return moves;
}

// The prediction thread's own loop, counted on every thread while it runs. The thread is
// started, and has run its first step, before the count begins: creating and starting a thread
// is the platform's allocation (and a sanitizer's runtime allocates for every thread it sees
// start). A bounded poll lets the real thread run.
void preparePredictionThread() {
    setLeftControllerTrackedDevicePose(trackedPose(0.25f));
    startUpdateDataThread();
    ASSERT_EQ(waitForPredictedMoves(1), 1) << "the prediction thread did not start in time";
}

void predictionThreadIterations() {
    EXPECT_EQ(waitForPredictedMoves(5), 5) << "the prediction thread did not advance the pose";
}

struct Case {
    const char* name;
    void (*body)();
    void (*prepare)();
    // A second pass runs on a store and decoders that hold the first pass's state.
    bool twice;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Frames on a kit's pace with a query after each, until the sample clock locks; then frames
// stamped on its clock, a burst of held frames whose stamps are revised, and the queries that
// fit the clock (GetSampleClock, GetPoseAtTime).
void prepareSampleClock() {
    static const Wire w = wire(false);
    brixtest::fakeMonotonicInstall();
    for (int i = 0; i < 40; ++i) {
        brixtest::fakeMonotonicAdvance(16667000);
        send(w.pairs[i % 2]);
        BrixSampleClock clock;
        GetSampleClock(&clock);
        if (i == 39) {
            EXPECT_EQ(clock.locked, 1);
        }
    }
}

void sampleClockFrames() {
    static const Wire w = wire(false);
    BrixTimedPose out;
    BrixSampleClock clock;
    for (int i = 0; i < kRepeats; ++i) {
        brixtest::fakeMonotonicAdvance(16667000);
        send(w.pairs[i % 2]);
        GetPoseAtTime(DEVICE_TYPE_HMD, 0, &out);
        GetSampleClock(&clock);
    }
    // Three frames held for 50 ms and handed in together.
    brixtest::fakeMonotonicAdvance(50000000);
    for (int i = 0; i < 3; ++i) {
        brixtest::fakeMonotonicAdvance(20000);
        send(w.pairs[i % 2]);
        GetSampleClock(&clock);
    }
}

class NoAllocation : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        installCounter();
        __android_log_set_logger(droppingLogger);
        brixtest::fakeClockInstall();
        brixtest::connectWithoutPrediction();
    }
    void TearDown() override {
        endUpdateDataThread();
        brixtest::fakeClockUninstall();
        brixtest::fakeMonotonicUninstall();
    }
};

TEST_P(NoAllocation, CallsAllocateNothing) {
    if (GetParam().prepare != nullptr) GetParam().prepare();
    EXPECT_EQ(allocationsDuring(GetParam().body), 0);
    if (GetParam().twice) {
        EXPECT_EQ(allocationsDuring(GetParam().body), 0);
    }
}

// The hold runs once: a second pass would find the first pass's window over and start the
// end-of-hold thread.
const Case kCases[] = {
    {"MeasuredFrames", measuredFrames, nullptr, true},
    {"DerivedFrames", derivedFrames, nullptr, true},
    {"DroppedFrames", droppedFrames, nullptr, true},
    {"HoldWindowFrames", holdWindowFrames, prepareHoldWindow, false},
    {"HomeGestureFrames", homeGestureFrames, nullptr, true},
    {"Queries", queries, nullptr, true},
    {"PoseAtTimeQueries", poseAtTimeQueries, preparePoseHistory, true},
    {"SampleClockFrames", sampleClockFrames, prepareSampleClock, true},
    {"ControlCalls", controlCalls, nullptr, true},
    {"PredictionSteps", predictionSteps, nullptr, true},
    {"PredictionThread", predictionThreadIterations, preparePredictionThread, true},
};

std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, NoAllocation, ::testing::ValuesIn(kCases), caseName);

// The counter itself: a test that can never fail proves nothing.
TEST(AllocationCounter, SeesNewAndMalloc) {
    installCounter();
    static void* volatile keep = nullptr;
    EXPECT_GE(allocationsDuring([] { keep = std::malloc(24); }), 1);
    std::free(keep);
    EXPECT_GE(allocationsDuring([] { keep = new std::vector<int>(8); }), 1);
    delete static_cast<std::vector<int>*>(keep);
}

}  // namespace
