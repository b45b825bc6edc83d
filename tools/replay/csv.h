// The replay's CSV: one row per record with what the store held after it (docs/replay.md
// lists the columns). Written on the replay's thread only.
#ifndef BRIX_TOOLS_REPLAY_CSV_H
#define BRIX_TOOLS_REPLAY_CSV_H

#include <cstdint>
#include <cstdio>

#include "brix/BrixCore.h"
#include "replay/replay.h"

struct ReplayRow {
    uint64_t record = 0;
    uint64_t tMicros = 0;  // from the first record's timestamp
    ReplayOutcome outcome = REPLAY_DROPPED_ARRAY;
    TrackedDevicePose published[4] = {};  // HMD, left, right, base station
    bool predictedValid = false;          // only while the prediction thread runs
    BrixVector3 predicted[2] = {};        // left, right: sampled just before the record
    ControllerState state[2] = {};
    int32_t battery[4] = {};
    bool hold[2] = {};
    bool homePress[2] = {};
    // The input events of the record's frame, as masks of 1 << BRIX_INPUT_BIT_*: the bits that
    // went to 1 and those that went to 0 (a frame changes a bit once at most).
    int32_t pressed[2] = {};
    int32_t released[2] = {};
    BrixSampleClock clock{};  // the kit clock's estimate after the record (GetSampleClock)
};

const char* replayOutcomeName(ReplayOutcome outcome);
void replayCsvHeader(FILE* out);
void replayCsvRow(FILE* out, const ReplayRow& row);

#endif
