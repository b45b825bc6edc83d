// The store as text, for comparing runs of the same inputs across architectures. Floats are
// written as their bit patterns, so a last-place difference shows.
#include <cinttypes>
#include <cstdio>

#include "brix/BrixCore.h"
#include "harness/fuzz_harness.h"
#include "harness/oracle.h"
#include "store/store.h"

namespace brixfuzz {
namespace {

// Fixed eight digits keep leading zeros: 1.0f arrives as 0x3f800000 and gives " 3f800000", while
// -0.0 gives " 80000000" and so differs from +0.0. With the space and the terminator that is 10 of
// the 12 bytes.
void appendWord(std::string& out, uint32_t bits) {
    char text[12];
    std::snprintf(text, sizeof text, " %08" PRIx32, bits);
    out += text;
}

// The longest value, -9223372036854775808, takes 20 characters, 22 with the space and the
// terminator.
void appendInt(std::string& out, int64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, " %" PRId64, v);
    out += text;
}

// The loop stops at POSE_FLOATS because the last two words, status and connected flag, are written
// in decimal instead.
void appendPose(std::string& out, const char* name, const TrackedDevicePose& p) {
    out += name;
    uint32_t words[POSE_WORDS];
    poseWords(p, words);
    for (int i = 0; i < POSE_FLOATS; ++i) appendWord(out, words[i]);
    appendInt(out, p.status);
    appendInt(out, p.bDeviceIsConnected ? 1 : 0);
    out += '\n';
}

// Only the touchpad's two floats are written; checkQueries already faults an input whose remaining
// axis words are not zero.
void appendState(std::string& out, const char* name, const ControllerState& s) {
    out += name;
    appendInt(out, s.buttons);
    appendInt(out, s.touches);
    appendWord(out, bitsOf(s.touchpadAxis.x));
    appendWord(out, bitsOf(s.touchpadAxis.y));
    out += '\n';
}

}  // namespace

std::string describeStore() {
    std::string out;
    // Both controller poses are copied under one hold of the lock, so they belong to the same
    // moment; the text is built after its release.
    storeLock();
    const TrackedDevicePose left = publishedControllerPose_locked(Side::Left);
    const TrackedDevicePose right = publishedControllerPose_locked(Side::Right);
    storeUnlock();
    appendPose(out, "hmd", getRawPoseByDeviceType(DEVICE_TYPE_HMD));
    appendPose(out, "left", left);
    appendPose(out, "right", right);
    appendPose(out, "base", getRawPoseByDeviceType(DEVICE_TYPE_BASE_STATION));
    appendState(out, "left-state", getRawControllerStatesByDeviceType(DEVICE_TYPE_LEFT_CONTROLLER));
    appendState(out, "right-state",
                getRawControllerStatesByDeviceType(DEVICE_TYPE_RIGHT_CONTROLLER));
    out += "levels";
    for (DeviceType d = 0; d <= 3; ++d) appendInt(out, getRawElectricityByDeviceType(d));
    const IntakeDiagnostics diag = GetIntakeDiagnostics();
    out += "\nintake";
// Expands the counter list to "diag.a, diag.b, ...", so the order of the text is the order of that
// list.
#define BRIX_COUNTER_VALUE(name, what) diag.name,
    const uint64_t counters[] = {BRIX_INTAKE_COUNTERS(BRIX_COUNTER_VALUE)};
#undef BRIX_COUNTER_VALUE
    for (uint64_t c : counters) appendInt(out, static_cast<int64_t>(c));
    // These totals run on across the inputs of a process, so the digest depends on the inputs run
    // before and their order.
    const TimeAnswers answers = timeAnswers();
    out += "\ntime-asks";
    appendInt(out, static_cast<int64_t>(answers.asked));
    char digest[20];
    std::snprintf(digest, sizeof digest, " %016" PRIx64, answers.digest);
    out += digest;
    out += '\n';
    return out;
}

}  // namespace brixfuzz
