// What brix-view asks the replay engine beside its CSV, for a page of a capture and for the live
// view alike: every device's pose at a horizon after each record (the table "horizon") and the
// replay's summary as text. Called on the replay's thread between two feeds. Also the one way
// the view turns what a writer prints into text (viewPrinted): any thread.
#ifndef BRIX_TOOLS_VIEW_REPLAY_VIEW_H
#define BRIX_TOOLS_VIEW_REPLAY_VIEW_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "capture/capture.h"
#include "common/options.h"
#include "replay/replay.h"
#include "view/session.h"

// What `print` writes to a stream, in *text; its result. False, with *text untouched, when no
// stream in memory could be made.
bool viewPrinted(const std::function<bool(FILE*)>& print, std::string* text);

// The option --horizon-ms of a capture's page and the live view alike: decimal milliseconds
// from 0 to 200 (the library's largest horizon), stored in whole microseconds.
ToolOption viewHorizonOption(int64_t* horizonMicros);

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
