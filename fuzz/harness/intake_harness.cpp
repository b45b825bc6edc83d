// The intake fuzz input: frames of any two byte strings through SendReportPair, the connected
// flag and the channel key set from the input, the wall and monotonic clocks advanced from the
// input, every query after every frame. The clock input is the same, and its frames may also
// ask poses at times, which fits the sample clock.
#include <sanitizer/asan_interface.h>

#include <cmath>
#include <cstring>

#include "brix/BrixCore.h"
#include "driven_clock/driven_clock.h"
#include "harness/fuzz_harness.h"
#include "harness/hold_driver.h"
#include "harness/oracle.h"
#include "intake/intake.h"
#include "platform/clock.h"
#include "store/store.h"

namespace brixfuzz {
namespace {

// The harness owns the wall clock through the driven clock (tools/driven_clock): a run is the
// same whatever the machine's time, and the frame interval, hold window and home timers are
// reached through the inputs' advances. The end-of-hold routines read it too, on the hold
// driver's workers, each reading in its turn; so the harness wraps the driven clock's source
// instead of waiting on real end-of-hold threads.
// The monotonic clock (the frames' arrivals, which the sample clock stamps from, and the time
// base of GetPoseAtTime) is driven beside it, step for step, so that arrival spacing, bursts and
// pauses come from the inputs' advances as well.
constexpr int64_t kStartMicros = 1000LL * 1000000LL;

void advanceClocks(int64_t micros) {
    drivenclock::advance(micros);
    drivenclock::advanceMonotonic(micros * 1000);
}

void harnessClock(struct timeval* now) {
    if (holdDriverOnWorker()) holdDriverBeforeClockRead();
    drivenclock::read(now);
}

// Ends the holds still waiting at the end of an input, in 18 ms steps of the clock, so that no
// routine waits on into the next input. The number of steps follows from the library's rules
// alone, so the clock after it is the same on every run.
void endPendingHolds() {
    for (int step = 0; step < 200 && holdDriverRunning() > 0; ++step) {
        advanceClocks(18000);
        holdDriverTurns();
    }
}

// The input's reader: harness arithmetic (oracle.h), like the checks.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at;

    BRIX_FUZZ_ORACLE bool done() const { return at >= size; }
    BRIX_FUZZ_ORACLE uint8_t byte() { return at < size ? data[at++] : 0; }
    // How many of the next n bytes the input still holds.
    BRIX_FUZZ_ORACLE size_t available(size_t n) const { return n < size - at ? n : size - at; }
    // Up to n bytes; fewer when the input ends first.
    BRIX_FUZZ_ORACLE size_t take(size_t n, uint8_t* into) {
        const size_t count = available(n);
        std::memcpy(into, data + at, count);
        at += count;
        return count;
    }
};

// One report as the caller hands it in: exactly as many bytes as the record gives, in a fixed
// buffer whose every other byte AddressSanitizer refuses, so that a read before or past a short
// report is caught as it would be on an exact-size heap buffer. Between frames the whole
// buffer is refused, so a pointer the library kept into a frame's report is caught at its next
// use. A heap buffer per report served the same end, but under the sanitizer's quarantine each
// one was fresh memory, and allocating them cost the input about half of its time.
struct CallerReport {
    static constexpr size_t kGuard = 16;  // before the report: a multiple of the 8-byte granule
    alignas(8) uint8_t storage[kGuard + 256 + kGuard];
    size_t size = 0;
    // What was handed in, kept beside the report to check that nothing wrote into it.
    uint8_t sent[255];

    CallerReport() { close(); }
    uint8_t* bytes() { return storage + kGuard; }
    // The report's bytes, or none (null) for an empty report, as an empty vector's data() was.
    const uint8_t* handedIn() { return size == 0 ? nullptr : bytes(); }
    // Between close() and fill() the whole buffer is refused; fill admits the report's bytes.
    BRIX_FUZZ_ORACLE void fill(Cursor& in, size_t n) {
        ASAN_UNPOISON_MEMORY_REGION(bytes(), in.available(n));
        size = in.take(n, bytes());
    }
    BRIX_FUZZ_ORACLE void keepSent() { std::memcpy(sent, bytes(), size); }
    BRIX_FUZZ_ORACLE bool untouched() { return std::memcmp(bytes(), sent, size) == 0; }
    void close() { ASAN_POISON_MEMORY_REGION(storage, sizeof storage); }
};
CallerReport a5;
CallerReport a6;

// A record as words: every float as its bit pattern, so that "zero" means +0.0 and "same"
// means the same bits. The checks OR the words (or their differences) together and compare
// once. Like everything the harness checks the library with, they are kept out of the
// fuzzer's view (oracle.h).
enum { STATE_WORDS = 12, STATE_RAXIS_FIRST = 4 };

// The state is twelve 32-bit fields in a row (the public header fixes its layout): buttons,
// touches, then the ten floats of the axes.
static_assert(sizeof(ControllerState) == STATE_WORDS * 4, "twelve words");
BRIX_FUZZ_ORACLE void stateWords(const ControllerState& s, uint32_t (&w)[STATE_WORDS]) {
    std::memcpy(w, &s, sizeof w);
}

template <size_t N>
BRIX_FUZZ_ORACLE uint32_t orOf(const uint32_t (&w)[N], size_t from = 0) {
    uint32_t any = 0;
    for (size_t i = from; i < N; ++i) any |= w[i];
    return any;
}

template <size_t N>
BRIX_FUZZ_ORACLE uint32_t differences(const uint32_t (&a)[N], const uint32_t (&b)[N]) {
    uint32_t any = 0;
    for (size_t i = 0; i < N; ++i) any |= a[i] ^ b[i];
    return any;
}

// The kit's side of the cipher with the build's settings and key. The library only deciphers;
// its encryption, checked against this reference by the cipher target, is not on the path.
BRIX_FUZZ_ORACLE void encipher(uint8_t* block) {
    const uint32_t n = static_cast<uint32_t>(BLOCK_SIZE / 4);
    if (n < 1 || n > 15) return;  // sizes the library leaves unenciphered
    uint32_t words[15];
    for (uint32_t i = 0; i < n; ++i) words[i] = readLittle(block + 4 * i);
    referenceEncrypt(words, n, static_cast<uint8_t>(52 / n + S_LOOPTIME), DELTA, key);
    for (uint32_t i = 0; i < n; ++i) writeLittle(block + 4 * i, words[i]);
}

uint64_t outcomes(const IntakeDiagnostics& d) {
    return d.decodedMeasured + d.decodedDerived + d.droppedArray + d.droppedChannel +
           d.droppedMarker + d.droppedVariant;
}

// The query rules that hold whatever the reports said.
BRIX_FUZZ_ORACLE const char* checkQueries() {
    const int32_t connected = getConnectedFlag();
    for (DeviceType device = -1; device <= 4; ++device) {
        uint32_t pose[POSE_WORDS], rawPose[POSE_WORDS];
        uint32_t state[STATE_WORDS], rawState[STATE_WORDS];
        poseWords(GetPoseByDeviceType(device), pose);
        stateWords(GetControllerStatesByDeviceType(device), state);
        const int32_t level = GetElectricityByDeviceType(device);
        poseWords(getRawPoseByDeviceType(device), rawPose);
        stateWords(getRawControllerStatesByDeviceType(device), rawState);
        const int32_t rawLevel = getRawElectricityByDeviceType(device);
        const bool known = device >= 0 && device <= 3;
        const bool controller = device == 1 || device == 2;

        if (rawLevel < 0 || rawLevel > 3) return "battery level outside 0..3";
        if (!known && (orOf(rawPose) | static_cast<uint32_t>(rawLevel)) != 0) {
            return "unknown device not zero";
        }
        if (!controller && orOf(rawState) != 0) return "state of a non-controller not zero";
        if (orOf(rawState, STATE_RAXIS_FIRST) != 0) return "rAxis1..4 not zero";
        if (connected == 0) {
            if ((orOf(pose) | orOf(state) | static_cast<uint32_t>(level)) != 0) {
                return "query answered while disconnected";
            }
        } else {
            // Nothing else writes the store between the two reads: the prediction thread is
            // never started by the harness.
            if ((differences(pose, rawPose) | differences(state, rawState) |
                 static_cast<uint32_t>(level ^ rawLevel)) != 0) {
                return "gated query differs from the raw record while connected";
            }
        }
    }
    return nullptr;
}

TimeAnswers answers{0, 0};

// A word into the digest: one multiply and shift per word, order-sensitive.
BRIX_FUZZ_ORACLE void fold(uint64_t word) {
    const uint64_t mixed = (answers.digest ^ word) * 0x9e3779b97f4a7c15u;
    answers.digest = mixed ^ (mixed >> 29);
}

BRIX_FUZZ_ORACLE uint64_t bitsOfDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The sample clock's figures, whatever the arrivals were: counts that never fall, a period
// and skew that are numbers, the skew within the bound the fit keeps it to while locked.
BRIX_FUZZ_ORACLE const char* checkClock(const BrixSampleClock& c, const BrixSampleClock& before) {
    if ((c.locked != 0 && c.locked != 1) || c.reserved != 0) return "clock record ill-formed";
    if (!std::isfinite(c.periodNanos) || c.periodNanos < 0.0 || !std::isfinite(c.skewPpm)) {
        return "clock period or skew not a number";
    }
    if (c.locked != 0 && (c.periodNanos == 0.0 || std::fabs(c.skewPpm) > 400.001)) {
        return "locked clock without a period near the nominal";
    }
    if (c.delayMedianNanos > c.delayP95Nanos) return "delay median above its 95th percentile";
    if (c.relocks < before.relocks || c.heldBackFrames < before.heldBackFrames) {
        return "clock counts went back";
    }
    fold(static_cast<uint64_t>(c.locked));
    fold(bitsOfDouble(c.periodNanos));
    fold(bitsOfDouble(c.skewPpm));
    fold(static_cast<uint64_t>(c.delayMedianNanos));
    fold(static_cast<uint64_t>(c.delayP95Nanos));
    fold((static_cast<uint64_t>(c.relocks) << 32) | c.heldBackFrames);
    return nullptr;
}

// A pose at a time is never NaN or infinite, and with no flag it is zeros.
BRIX_FUZZ_ORACLE const char* checkTimedPose(const BrixTimedPose& t, int32_t flags) {
    uint32_t words[POSE_WORDS];
    poseWords(t.pose, words);
    for (int i = 0; i < POSE_FLOATS; ++i) {
        float v;
        std::memcpy(&v, &words[i], sizeof v);
        if (!std::isfinite(v)) return "pose at a time not finite";
    }
    if (flags == 0 && (orOf(words) != 0 || t.poseTimeNanos != 0 || t.sampleTimeNanos != 0)) {
        return "pose at a time without flags not zero";
    }
    fold(static_cast<uint64_t>(flags));
    fold(static_cast<uint64_t>(t.poseTimeNanos));
    fold(static_cast<uint64_t>(t.sampleTimeNanos));
    for (int i = 0; i + 1 < POSE_WORDS; i += 2) {
        fold((static_cast<uint64_t>(words[i]) << 32) | words[i + 1]);
    }
    fold(words[POSE_WORDS - 1]);
    return nullptr;
}

// One device's pose at a time, the device and the time taken in turn from the frame's place in
// the input: at the frame's arrival (the newest sample, or a prediction from it), or half the
// frame's advance before it (between this frame and the one before, where a burst's revised
// stamps are interpolated). Asking every device at both times cost the input most of its time.
const char* askPoseAtTime(int frame, int64_t advanceMicros) {
    const int64_t now = drivenclock::monotonicNanos();
    const DeviceType device = frame % 4;
    const int64_t t = (frame / 4) % 2 == 0 ? now : now - advanceMicros * 500;
    BrixTimedPose pose;
    const int32_t flags = GetPoseAtTime(device, t, &pose);
    ++answers.asked;
    return checkTimedPose(pose, flags);
}

// The sample clock's record, once at the end of an input that asked a pose at a time (the
// asks fitted the clock); its counts are held to those of the previous such input.
BrixSampleClock lastClock{};
const char* askSampleClock() {
    BrixSampleClock clock;
    GetSampleClock(&clock);
    const char* fault = checkClock(clock, lastClock);
    lastClock = clock;
    return fault;
}

}  // namespace

TimeAnswers timeAnswers() {
    return answers;
}

namespace {

// The frames of an intake input; with askTimes, the frames that carry INTAKE_ASK_TIME also ask.
const char* runFrames(const uint8_t* data, size_t size, bool askTimes) {
    holdDriverOn();
    // The clock starts with the first input and runs on through the following ones.
    static bool firstInput = true;
    drivenclock::install(firstInput ? kStartMicros : drivenclock::micros());
    // The monotonic clock runs on too, but installed anew it is another source to the sample
    // clock: every input's arrivals begin a run of their own, so what the estimate does with
    // them follows from the input alone, and a fit reads at most the input's frames (a fit over
    // the 120 arrivals of earlier inputs cost the input a tenth of its time).
    drivenclock::installMonotonic(firstInput ? kStartMicros * 1000 : drivenclock::monotonicNanos());
    firstInput = false;
    brixClockSetSource(&harnessClock);
    Cursor in{data, size, 0};
    bool asked = false;
    for (int frame = 0; frame < INTAKE_MAX_FRAMES && !in.done(); ++frame) {
        const uint8_t flags = in.byte();
        const uint8_t keyHigh = in.byte();
        const uint8_t keyLow = in.byte();
        const int32_t field = static_cast<int16_t>((keyHigh << 8) | keyLow);
        int64_t advance = in.byte();
        advance = (advance << 8) | in.byte();
        advance = (advance << 8) | in.byte();
        a5.fill(in, in.byte());
        a6.fill(in, in.byte());
        uint8_t* a5Bytes = a5.bytes();
        uint8_t* a6Bytes = a6.bytes();

        if (flags & INTAKE_FIX_MARKERS) {
            if (a5.size > 0) a5Bytes[A5_MARKER] = REPORT_MARKER_A5;
            if (a6.size > 0) a6Bytes[A6_MARKER] = REPORT_MARKER_A6;
            if (a6.size > A6_VARIANT)
                a6Bytes[A6_VARIANT] = static_cast<uint8_t>(2 + a6Bytes[A6_VARIANT] % 3);
        }
        if (flags & INTAKE_ENCIPHER) {
            // The block is bytes 1..60: only a report that holds all of it can be enciphered.
            if (a5.size > 60) encipher(a5Bytes + REPORT_CIPHER_OFFSET);
            if (a6.size > 60) encipher(a6Bytes + REPORT_CIPHER_OFFSET);
        }
        setChannelKeyValue((flags & INTAKE_CHANNEL) ? field : 0);
        advanceClocks(advance);
        holdDriverTurns();

        a5.keepSent();
        a6.keepSent();
        const uint8_t* a5Pointer = (flags & INTAKE_NULL_A5) ? nullptr : a5.handedIn();
        const uint8_t* a6Pointer = (flags & INTAKE_NULL_A6) ? nullptr : a6.handedIn();
        const IntakeDiagnostics before = GetIntakeDiagnostics();
        SendReportPair(a5Pointer, static_cast<int32_t>(a5.size), a6Pointer,
                       static_cast<int32_t>(a6.size));
        const IntakeDiagnostics after = GetIntakeDiagnostics();
        // A window that ended in this frame started a routine: let it take its start time.
        holdDriverTurns();

        const bool untouched = a5.untouched() && a6.untouched();
        a5.close();
        a6.close();
        if (!untouched) return "intake wrote into the caller's report";
        if (after.received != before.received + 1) return "received counter not advanced by one";
        if (outcomes(after) != outcomes(before) + 1) return "frame without exactly one outcome";

        int32_t connected = (flags & INTAKE_CONNECTED) ? 1 : 0;
        if (flags & INTAKE_CONNECTED_ODD) connected = field;
        setConnectedFlag(connected);
        if (const char* fault = checkQueries()) return fault;
        if (askTimes && (flags & INTAKE_ASK_TIME) != 0) {
            asked = true;
            if (const char* fault = askPoseAtTime(frame, advance)) return fault;
        }
    }
    endPendingHolds();
    return asked ? askSampleClock() : nullptr;
}

}  // namespace

const char* runIntakeInput(const uint8_t* data, size_t size) {
    return runFrames(data, size, false);
}

const char* runClockInput(const uint8_t* data, size_t size) {
    return runFrames(data, size, true);
}

}  // namespace brixfuzz
