// What brix-view asks the replay engine beside its CSV, for a page of a capture and for the live
// view alike: every device's pose at a horizon after each record (the table "horizon") and the
// replay's summary as text. Called on the replay's thread between two feeds.
#ifndef BRIX_TOOLS_VIEW_REPLAY_VIEW_H
#define BRIX_TOOLS_VIEW_REPLAY_VIEW_H

#include <cstdint>
#include <string>

#include "capture/capture.h"
#include "replay/replay.h"
#include "view/session.h"

// The table "horizon", without rows: the time each answer is for (microseconds from the first
// record), then each device's position and orientation.
ViewTable viewHorizonTable();

// Adds one row: what GetPoseAtTime answers, right after the record just fed, for the library's
// monotonic time now + horizonMicros (not a number for a device it has no answer for).
void viewAskAtHorizon(const ReplayRun& run, int64_t horizonMicros, ViewTable* horizon);

// brix-replay's summary of the run, as it prints it.
std::string viewSummaryText(const std::string& capture, const CaptureHeader& header,
                            const ReplaySummary& summary);

#endif
