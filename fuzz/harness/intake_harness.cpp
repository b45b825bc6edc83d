// The intake fuzz input: frames of any two byte strings through SendReportPair, the connected
// flag and the channel key set from the input, the clock advanced from the input, every query
// after every frame.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"
#include "harness/fuzz_harness.h"
#include "decode/hold.h"
#include "driven_clock/driven_clock.h"
#include "intake/intake.h"
#include "store/store.h"

namespace brixfuzz {
namespace {

// The harness owns the wall clock (tools/driven_clock): a run is the same whatever the
// machine's time, and the frame interval, hold window and home timers are reached through the
// inputs' advances.
constexpr int64_t kStartMicros = 1000LL * 1000000LL;

// Waits until every pending end of hold has acted on the current time, so that its outcome does
// not depend on how fast it starts. Bounded: the run goes on without a thread after a second.
void letHoldThreadsCatchUp() {
    drivenclock::letEndsOfHoldSee(1000);
}

// A hold whose end-of-hold thread has not ended it yet.
int pendingHolds() {
    return holdEndPending(STORE_SIDE_LEFT) + holdEndPending(STORE_SIDE_RIGHT);
}

// Ends the holds still pending at the end of an input, in 18 ms steps of the clock, so that no
// thread spins on into the next input. The number of steps follows from the library's rules
// alone, so the clock after it is the same on every run.
void endPendingHolds() {
    for (int step = 0; step < 200 && pendingHolds() > 0; ++step) {
        drivenclock::advance(18000);
        letHoldThreadsCatchUp();
    }
}

struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Up to n bytes; fewer when the input ends first.
    std::vector<uint8_t> take(size_t n) {
        const size_t count = n < size - at ? n : size - at;
        std::vector<uint8_t> out(data + at, data + at + count);
        at += count;
        return out;
    }
};

bool isZero(float v) {
    return v == 0.0f && !std::signbit(v);
}
bool isZero(const BrixVector2& v) {
    return isZero(v.x) && isZero(v.y);
}
bool isZero(const BrixVector3& v) {
    return isZero(v.x) && isZero(v.y) && isZero(v.z);
}

bool isZeroPose(const TrackedDevicePose& p) {
    return isZero(p.pos) && isZero(p.rot.x) && isZero(p.rot.y) && isZero(p.rot.z) &&
           isZero(p.rot.w) && isZero(p.vecVelocity) && isZero(p.vecAngularVelocity) &&
           p.status == 0 && !p.bDeviceIsConnected;
}

bool isZeroState(const ControllerState& s) {
    return s.buttons == 0 && s.touches == 0 && isZero(s.touchpadAxis) && isZero(s.rAxis1) &&
           isZero(s.rAxis2) && isZero(s.rAxis3) && isZero(s.rAxis4);
}

bool samePose(const TrackedDevicePose& a, const TrackedDevicePose& b) {
    return std::memcmp(&a.pos, &b.pos, sizeof a.pos) == 0 &&
           std::memcmp(&a.rot, &b.rot, sizeof a.rot) == 0 &&
           std::memcmp(&a.vecVelocity, &b.vecVelocity, sizeof a.vecVelocity) == 0 &&
           std::memcmp(&a.vecAngularVelocity, &b.vecAngularVelocity, sizeof a.vecAngularVelocity) ==
               0 &&
           a.status == b.status && a.bDeviceIsConnected == b.bDeviceIsConnected;
}

bool sameState(const ControllerState& a, const ControllerState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;  // no padding: int32 and float members only
}

uint64_t outcomes(const IntakeDiagnostics& d) {
    return d.decodedMeasured + d.decodedDerived + d.droppedArray + d.droppedChannel +
           d.droppedMarker + d.droppedVariant;
}

// The query rules that hold whatever the reports said.
const char* checkQueries() {
    const int32_t connected = getConnectedFlag();
    for (DeviceType device = -1; device <= 4; ++device) {
        const TrackedDevicePose pose = GetPoseByDeviceType(device);
        const ControllerState state = GetControllerStatesByDeviceType(device);
        const int32_t level = GetElectricityByDeviceType(device);
        const TrackedDevicePose rawPose = getRawPoseByDeviceType(device);
        const ControllerState rawState = getRawControllerStatesByDeviceType(device);
        const int32_t rawLevel = getRawElectricityByDeviceType(device);
        const bool known = device >= 0 && device <= 3;
        const bool controller = device == 1 || device == 2;

        if (rawLevel < 0 || rawLevel > 3) return "battery level outside 0..3";
        if (!known && (!isZeroPose(rawPose) || rawLevel != 0)) return "unknown device not zero";
        if (!controller && !isZeroState(rawState)) return "state of a non-controller not zero";
        if (!isZero(rawState.rAxis1) || !isZero(rawState.rAxis2) || !isZero(rawState.rAxis3) ||
            !isZero(rawState.rAxis4)) {
            return "rAxis1..4 not zero";
        }
        if (connected == 0) {
            if (!isZeroPose(pose) || !isZeroState(state) || level != 0) {
                return "query answered while disconnected";
            }
        } else {
            // Nothing else writes the store between the two reads: the prediction thread is
            // never started by the harness.
            if (!samePose(pose, rawPose) || !sameState(state, rawState) || level != rawLevel) {
                return "gated query differs from the raw record while connected";
            }
        }
    }
    return nullptr;
}

}  // namespace

const char* runIntakeInput(const uint8_t* data, size_t size) {
    // The clock starts with the first input and runs on through the following ones.
    static bool firstInput = true;
    drivenclock::install(firstInput ? kStartMicros : drivenclock::micros());
    firstInput = false;
    Cursor in{data, size, 0};
    for (int frame = 0; frame < INTAKE_MAX_FRAMES && !in.done(); ++frame) {
        const uint8_t flags = in.byte();
        const uint8_t keyHigh = in.byte();
        const uint8_t keyLow = in.byte();
        const int32_t field = static_cast<int16_t>((keyHigh << 8) | keyLow);
        int64_t advance = in.byte();
        advance = (advance << 8) | in.byte();
        advance = (advance << 8) | in.byte();
        std::vector<uint8_t> a5 = in.take(in.byte());
        std::vector<uint8_t> a6 = in.take(in.byte());

        if (flags & INTAKE_FIX_MARKERS) {
            if (!a5.empty()) a5[A5_MARKER] = REPORT_MARKER_A5;
            if (!a6.empty()) a6[A6_MARKER] = REPORT_MARKER_A6;
            if (a6.size() > A6_VARIANT)
                a6[A6_VARIANT] = static_cast<uint8_t>(2 + a6[A6_VARIANT] % 3);
        }
        if (flags & INTAKE_ENCIPHER) {
            // The block is bytes 1..60: only a report that holds all of it can be enciphered.
            if (a5.size() > 60) btea_encrypt(a5.data() + REPORT_CIPHER_OFFSET);
            if (a6.size() > 60) btea_encrypt(a6.data() + REPORT_CIPHER_OFFSET);
        }
        setChannelKeyValue((flags & INTAKE_CHANNEL) ? field : 0);
        drivenclock::advance(advance);
        letHoldThreadsCatchUp();

        // Exact-size heap copies, so that a read past a short report is caught.
        const std::vector<uint8_t> a5Sent = a5;
        const std::vector<uint8_t> a6Sent = a6;
        const uint8_t* a5Pointer = (flags & INTAKE_NULL_A5) ? nullptr : a5.data();
        const uint8_t* a6Pointer = (flags & INTAKE_NULL_A6) ? nullptr : a6.data();
        const IntakeDiagnostics before = GetIntakeDiagnostics();
        SendReportPair(a5Pointer, static_cast<int32_t>(a5.size()), a6Pointer,
                       static_cast<int32_t>(a6.size()));
        const IntakeDiagnostics after = GetIntakeDiagnostics();
        // A window that ended in this frame started a thread: let it take its start time.
        letHoldThreadsCatchUp();

        if (a5 != a5Sent || a6 != a6Sent) return "intake wrote into the caller's report";
        if (after.received != before.received + 1) return "received counter not advanced by one";
        if (outcomes(after) != outcomes(before) + 1) return "frame without exactly one outcome";

        int32_t connected = (flags & INTAKE_CONNECTED) ? 1 : 0;
        if (flags & INTAKE_CONNECTED_ODD) connected = field;
        setConnectedFlag(connected);
        if (const char* fault = checkQueries()) return fault;
    }
    endPendingHolds();
    return nullptr;
}

}  // namespace brixfuzz
