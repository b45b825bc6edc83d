// What brix-replay and brix-view share: the options both take, and their inputs read and
// checked before any output is opened (the capture, and the truth file when one is given).
// Each tool adds its own options to the table and its own outputs to the files.
// One run on one thread; nothing shared.
#ifndef BRIX_TOOLS_REPLAY_TOOL_H
#define BRIX_TOOLS_REPLAY_TOOL_H

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "common/options.h"
#include "common/files.h"
#include "common/outputs.h"
#include "replay/replay.h"
#include "truth/truth.h"

struct ReplayToolArgs {
    ReplayOptions options;
    std::string capture;
    std::string csv;
    std::string truth;
    bool salvage = false;
    bool passLog = false;
    bool help = false;
};

// --help/-h, --fast, --csv, --truth, --channel-key, --hmd-type, --salvage and --log.
std::vector<ToolOption> replayToolOptions(ReplayToolArgs* args);

struct ReplayInputs {
    std::vector<uint8_t> captureBytes;
    CaptureHeader header{};
    std::vector<CaptureRecord> records;  // point into captureBytes
    std::vector<uint8_t> truthBytes;
    TruthView truth{};  // points into truthBytes; valid when hasTruth
    bool hasTruth = false;
};

// Reads the capture (only its complete records with --salvage) and the truth file, checks that
// the truth describes the capture, applies the truth's headset type unless --hmd-type was
// given, and names both inputs in `files`. False after printing "<tool>: reason".
bool replayToolLoad(const char* tool, ReplayToolArgs* args, ReplayInputs* inputs, ToolFiles* files);

#endif
