/*
 * Collects what the view needs from a running replay: poses at a horizon as table rows, and
 * printed output as text. viewHorizonTable lays out the columns that viewAskAtHorizon then fills
 * by index, so both must agree on the order; viewSummaryText goes through viewPrinted.
 */
#include "view/replay_view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "brix/BrixCore.h"
#include "common/args.h"
#include "platform/clock.h"
#include "predict/pose_at_time.h"

// The returned option keeps the pointer, so *horizonMicros must outlive it. It is written only
// when the value parses: 12.5 becomes 12500.
ToolOption viewHorizonOption(int64_t* horizonMicros) {
    return {"--horizon-ms", nullptr, "a value", [horizonMicros](const char* value) {
                double ms = 0;
                if (!parseReal(value, 0.0, 200.0, &ms)) {
                    return std::string("--horizon-ms: not a number from 0 to 200: '") + value + "'";
                }
                *horizonMicros = static_cast<int64_t>(ms * 1000.0 + 0.5);
                return std::string();
            }};
}

ViewTable viewHorizonTable() {
    // No tracked column: viewAskAtHorizon counts on seven columns for each device.
    return viewPoseTable("horizon", false);
}

void viewAskAtHorizon(const ReplayRun& run, int64_t horizonMicros, ViewTable* t) {
    const int64_t now = brixMonotonicNanos();
    // A capture's clock may stand near its end (timestamps of 2^63 us and more are held there).
    const int64_t target = brixpredict::saturatingAdd(now, horizonMicros * 1000);
    const double first = static_cast<double>(run.summary->firstMicros);
    t->columns[0].values.push_back(static_cast<double>(replayCaptureMicrosAt(run, target)) - first);
    size_t column = 1;
    for (int32_t d = 0; d < 4; ++d) {
        BrixTimedPose answer;
        const bool valid =
            (GetPoseAtTime(static_cast<DeviceType>(d), target, &answer) & BRIX_POSE_VALID) != 0;
        const TrackedDevicePose& p = answer.pose;
        const float values[7] = {p.pos.x, p.pos.y, p.pos.z, p.rot.x, p.rot.y, p.rot.z, p.rot.w};
        // A device without a valid answer still gets its seven values, as NAN, which keeps the
        // columns equally long.
        for (float v : values) t->columns[column++].values.push_back(valid ? v : NAN);
    }
}

std::string viewSummaryText(const std::string& capture, const CaptureHeader& header,
                            const ReplaySummary& summary) {
    std::string s;
    viewPrinted(
        [&](FILE* out) {
            replayPrintSummary(out, capture.c_str(), header, summary);
            return true;
        },
        &s);
    return s;
}

bool viewPrinted(const std::function<bool(FILE*)>& print, std::string* text) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    if (out == nullptr) return false;
    const bool printed = print(out);
    // The stream's buffer and size are only final once it is flushed or closed; the buffer is then
    // ours to free.
    std::fclose(out);
    text->assign(bytes, size);
    std::free(bytes);
    return printed;
}
