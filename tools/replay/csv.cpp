/*
 * Prints a replay as comma-separated text: a header line, then one line for each ReplayRow, to a
 * FILE that the caller opens and closes. The header and the row spell out the same columns
 * separately, in the same order, and nothing ties the two together. A column added, moved or
 * removed in one needs the same change at the same place in the other, or every later value lands
 * under the wrong name.
 */
#include "replay/csv.h"

#include "common/device_names.h"

namespace {

const char* const kSides[2] = {"left", "right"};
// Same order as the arguments in pose(): 15 names for 15 values.
const char* const kPoseFields[] = {"x",  "y",  "z",  "qx", "qy", "qz",     "qw",       "vx",
                                   "vy", "vz", "wx", "wy", "wz", "status", "connected"};

// Every value brings its own leading comma and no newline, so poses can follow the outcome column
// one after another.
void pose(FILE* out, const TrackedDevicePose& p) {
    // Nine significant digits: a float32 printed so reads back to the same value.
    std::fprintf(out, ",%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d,%d",
                 p.pos.x, p.pos.y, p.pos.z, p.rot.x, p.rot.y, p.rot.z, p.rot.w, p.vecVelocity.x,
                 p.vecVelocity.y, p.vecVelocity.z, p.vecAngularVelocity.x, p.vecAngularVelocity.y,
                 p.vecAngularVelocity.z, p.status, p.bDeviceIsConnected ? 1 : 0);
}

}  // namespace

// Returns string literals, which the caller must not free; a value without a case gives "unknown",
// so the column is never empty.
const char* replayOutcomeName(ReplayOutcome outcome) {
    switch (outcome) {
        case REPLAY_DECODED_MEASURED:
            return "measured";
        case REPLAY_DECODED_DERIVED:
            return "derived";
        case REPLAY_DROPPED_ARRAY:
            return "dropped-array";
        case REPLAY_DROPPED_CHANNEL:
            return "dropped-channel";
        case REPLAY_DROPPED_MARKER:
            return "dropped-marker";
        case REPLAY_DROPPED_VARIANT:
            return "dropped-variant";
        default:
            return "unknown";
    }
}

void replayCsvHeader(FILE* out) {
    std::fprintf(out, "record,t_us,outcome");
    for (const char* device : kDeviceNames) {
        for (const char* field : kPoseFields) std::fprintf(out, ",%s_%s", device, field);
    }
    for (const char* side : kSides) {
        std::fprintf(out, ",%s_pred_x,%s_pred_y,%s_pred_z", side, side, side);
    }
    for (const char* side : kSides) {
        std::fprintf(out, ",%s_buttons,%s_touches,%s_touch_x,%s_touch_y", side, side, side, side);
    }
    std::fprintf(out, ",battery_hmd,battery_left,battery_right,battery_base");
    std::fprintf(out, ",hold_left,hold_right,home_press_left,home_press_right");
    std::fprintf(out, ",left_pressed,left_released,right_pressed,right_released");
    std::fprintf(out,
                 ",clock_locked,clock_period_ns,clock_skew_ppm,clock_delay_p50_ns,"
                 "clock_delay_p95_ns,clock_relocks,clock_held_back\n");
}

void replayCsvRow(FILE* out, const ReplayRow& row) {
    std::fprintf(out, "%llu,%llu,%s", static_cast<unsigned long long>(row.record),
                 static_cast<unsigned long long>(row.tMicros), replayOutcomeName(row.outcome));
    // Needs one pose per entry of kDeviceNames, in that order, to stay under the header's names.
    for (const TrackedDevicePose& p : row.published) pose(out, p);
    for (const BrixVector3& p : row.predicted) {
        if (row.predictedValid) {
            std::fprintf(out, ",%.9g,%.9g,%.9g", p.x, p.y, p.z);
        } else {
            // Three empty cells keep the later columns aligned and tell "no prediction" from a
            // predicted 0,0,0.
            std::fprintf(out, ",,,");
        }
    }
    for (const ControllerState& s : row.state) {
        std::fprintf(out, ",%d,%d,%.9g,%.9g", s.buttons, s.touches, s.touchpadAxis.x,
                     s.touchpadAxis.y);
    }
    std::fprintf(out, ",%d,%d,%d,%d", row.battery[0], row.battery[1], row.battery[2],
                 row.battery[3]);
    std::fprintf(out, ",%d,%d,%d,%d", row.hold[0] ? 1 : 0, row.hold[1] ? 1 : 0,
                 row.homePress[0] ? 1 : 0, row.homePress[1] ? 1 : 0);
    // Grouped by side, unlike the hold and home press columns above, which are grouped by field.
    std::fprintf(out, ",%d,%d,%d,%d", row.pressed[0], row.released[0], row.pressed[1],
                 row.released[1]);
    const BrixSampleClock& c = row.clock;
    // The last group, so it alone ends the line.
    std::fprintf(out, ",%d,%.3f,%.3f,%lld,%lld,%u,%u\n", c.locked, c.periodNanos, c.skewPpm,
                 static_cast<long long>(c.delayMedianNanos),
                 static_cast<long long>(c.delayP95Nanos), c.relocks, c.heldBackFrames);
}
