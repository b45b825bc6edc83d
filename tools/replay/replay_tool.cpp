/*
 * Offers the options the replay tools share and loads what a replay needs. The capture is read and
 * split into records first, because the truth file, when one is named, is checked against those
 * records. The first step that fails prints its reason and ends the load with false, leaving the
 * inputs read so far in place.
 */
#include "replay/replay_tool.h"

#include <cstdio>

#include "replay/replay_truth.h"

// The entries point at fields of the argument struct, so it must outlive the parsing. The integer
// options also take a flag, which tells a given 0 from an option left out.
std::vector<ToolOption> replayToolOptions(ReplayToolArgs* a) {
    return {
        toolFlag("--help", "-h", &a->help),
        toolFlag("--fast", nullptr, &a->options.fast),
        toolFlag("--salvage", nullptr, &a->salvage),
        toolFlag("--log", nullptr, &a->passLog),
        toolText("--csv", nullptr, &a->csv),
        toolText("--truth", nullptr, &a->truth),
        toolInt32("--channel-key", &a->options.channelKey, &a->options.setChannelKey),
        toolInt32("--hmd-type", &a->options.hmdType, &a->options.setHmdType),
    };
}

namespace {

bool fail(const char* tool, const std::string& message) {
    toolFail(tool, message);
    return false;
}

// A truth file is read on only past a truth's header, and no further than the size it gives.
bool isTruthHeader(const std::vector<uint8_t>& head, uint64_t* maxBytes) {
    // Zero bytes promised means no truth header. Otherwise the limit is only lowered: a promise of
    // 5000 under a limit of 9000 reads 5000, one of 20000 leaves 9000.
    const uint64_t promised = truthHeaderFileBytes(head.data(), head.size());
    if (promised == 0) return false;
    if (promised < *maxBytes) *maxBytes = promised;
    return true;
}

}  // namespace

bool replayToolLoad(const char* tool, ReplayToolArgs* a, ReplayInputs* in, ToolFiles* files) {
    std::string error;
    CaptureFileId captureId;
    if (!captureLoadFile(a->capture.c_str(), &in->captureBytes, &error, kCaptureFileMaxBytes,
                         &captureId)) {
        return fail(tool, error);
    }
    CaptureError fault{};
    const CaptureStatus parsed =
        captureCollect(in->captureBytes, &in->header, &in->records, &fault);
    if (parsed != CAPTURE_OK) {
        fail(tool, a->capture + ": " + fault.message);
        // A truncated record is the one fault that salvaging covers; with another, the load fails
        // even with --salvage.
        if (parsed != CAPTURE_TRUNCATED_RECORD) return false;
        const std::string count = std::to_string(in->records.size());
        if (!a->salvage)
            return fail(tool, count + " complete records precede it; --salvage replays them");
        fail(tool, "replaying the " + count + " complete records before it");
    }
    toolAddInput(files, "capture itself", captureId);
    if (a->truth.empty()) return true;

    ToolFileId truthId;
    ToolFileHead head;
    head.size = TRUTH_HEADER_SIZE;
    head.check = &isTruthHeader;
    if (!toolLoadFile(a->truth.c_str(), "truth file", TRUTH_MAX_FILE_BYTES, &head, &in->truthBytes,
                      &error, &truthId)) {
        return fail(tool, error);
    }
    TruthError truthFault{};
    if (truthParse(in->truthBytes.data(), in->truthBytes.size(), &in->truth, &truthFault) !=
        TRUTH_OK) {
        return fail(tool, a->truth + ": " + truthFault.message);
    }
    if (!replayTruthDescribes(in->truth, in->records, &error)) {
        return fail(tool, a->truth + ": " + error);
    }
    in->hasTruth = true;
    toolAddInput(files, "truth file", truthId);
    // The truth's head poses assume its headset's tracking centre.
    if (!a->options.setHmdType && in->truth.header.hmdType >= 0) {
        a->options.setHmdType = true;
        a->options.hmdType = in->truth.header.hmdType;
    }
    return true;
}
