// brix-replay: feeds a capture through the library's native intake and reports what the library
// made of it. Exit status: 0 replayed, 1 an input or an output could not be used, 2 bad usage.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "common/args.h"
#include "replay/replay_tool.h"
#include "replay/replay_truth.h"
#include "truth/truth.h"

namespace {

const char kTool[] = "brix-replay";

// A printf format, not plain text: main fills its three conversions, in order, with the gap
// periods, the horizon count and the capture limit in MiB. A new conversion needs a matching
// argument there, and a literal percent sign has to be doubled.
const char kHelp[] =
    "Usage: brix-replay [options] CAPTURE\n"
    "\n"
    "Feeds the report pairs of CAPTURE, one record at a time, through the same native intake\n"
    "as JNICore.sendDataToJNI and prints a summary of what the library made of them: frames by\n"
    "outcome, frame rate and interval classes, mode mix, tracked share per device, holds, home\n"
    "presses, battery levels and the prediction error of the controller positions.\n"
    "\n"
    "Options:\n"
    "  --fast             feed the records as fast as possible; the library's clock then follows\n"
    "                     the capture's timestamps, so frame intervals, hold windows and home\n"
    "                     timers behave as when the capture was made. The prediction thread\n"
    "                     does not run (its 3 ms steps follow the real clock).\n"
    "                     Without --fast the records are fed at the recorded pace in real time,\n"
    "                     with the kit connected and the prediction thread running; a gap of\n"
    "                     more than %llu nominal frame periods (the median gap, at most the\n"
    "                     slowest frame period) is shortened to that; the summary says so.\n"
    "  --csv FILE         write one CSV row per record to FILE ('-' for standard output):\n"
    "                     published and predicted poses, controller states, battery levels,\n"
    "                     holds and home presses (see docs/replay.md). See 'Files' below.\n"
    "  --channel-key K    set the channel key K before the first record, as\n"
    "                     JNICore.setChannelKey does (decimal or 0x hex; 0 switches it off).\n"
    "  --hmd-type N       choose the head tracking centre preset N, as JNICore.setHmdType does.\n"
    "  --truth FILE       measure GetPoseAtTime against the simulator's truth file FILE\n"
    "                     (docs/truth-format.md): at each record's arrival, once the record is\n"
    "                     handed in, every device's pose is asked for the arrival plus each\n"
    "                     horizon, and compared with the truth at that time (and at the frame's\n"
    "                     sample time plus the horizon), beside holding the last sample; the\n"
    "                     summary shows the table and the goals. The truth's headset type is\n"
    "                     applied unless --hmd-type is given.\n"
    "  --horizons LIST    the horizons in decimal milliseconds, comma-separated, 0 to 1000,\n"
    "                     each once, at most %d (default 0,10,20,40); with --truth only.\n"
    "  --truth-csv FILE   also write the table as CSV to FILE (one row per view, device and\n"
    "                     horizon); with --truth only.\n"
    "  --horizon-limit MS the pose query's horizon limit in decimal milliseconds, 0 to 200, as\n"
    "                     SetPoseHorizonLimit sets it (default: the library's, 50).\n"
    "  --salvage          replay the complete records of a truncated capture instead of\n"
    "                     refusing it (the fault is still reported).\n"
    "  --log              pass the library's log lines on to standard error (by default they\n"
    "                     are only counted).\n"
    "  --help             show this text and exit.\n"
    "\n"
    "A capture may hold at most %llu MiB (about eight hours at 60 Hz); a larger or endless\n"
    "input is refused, and one whose first 24 bytes are not a capture's header at once.\n"
    "\n"
    "Files: '-' as an output is standard output; an empty value is refused. Outputs are written\n"
    "under temporary names beside them and take their places only when the run succeeds; none\n"
    "may be an input or another output (docs/replay.md).\n"
    "\n"
    "Exit status: 0 replayed, 1 the capture, the truth or a written file could not be used, 2\n"
    "bad usage. A missed goal does not change the exit status.\n";

// What parse gathers and replay consumes. The option table built in parse keeps pointers into this
// object, so it has to stay in place while toolParse runs.
struct Arguments {
    ReplayToolArgs common;
    std::string truthCsv;
    // In the order given. Once parse succeeds without --help, it holds 1 to
    // TRUTH_COMPARE_MAX_HORIZONS different values.
    std::vector<int32_t> horizonsMicros;
    // Tells a list from the command line apart from the default one, which parse fills in without
    // needing --truth.
    bool horizonsGiven = false;
    double horizonLimitMs = -1;  // negative: the library's own
};

// "0,10,20,40": decimal milliseconds, each 0 to 1000 and each once, to whole microseconds.
bool parseHorizons(const std::string& text, std::vector<int32_t>* micros) {
    micros->clear();
    size_t from = 0;
    // Each pass takes one item. For "0,10" the first finds the comma at 1, takes "0" and moves on
    // to 2; the second finds no comma, takes "10" and ends the loop. A trailing comma causes one
    // more pass, with an empty item for parseReal to judge.
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string item =
            text.substr(from, comma == std::string::npos ? comma : comma - from);
        double ms = 0;
        if (!parseReal(item.c_str(), 0.0, 1000.0, &ms)) return false;
        // Adding a half before the cast rounds to nearest, as no value is negative: 12.5 ms gives
        // 12500. The largest, 1000 ms, gives 1000000 and fits 32 bits easily.
        const int32_t us = static_cast<int32_t>(ms * 1000.0 + 0.5);
        // A horizon twice would be two rows of one measurement.
        for (int32_t earlier : *micros) {
            // Compared after rounding, so different spellings can collide: "10" and "10.0" are
            // both 10000, and "0.0004" rounds to the same 0 as "0".
            if (earlier == us) return false;
        }
        micros->push_back(us);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // The length is checked only after the whole list is read. On any false return the vector may
    // hold part of the list, so callers must not use it.
    return !micros->empty() && micros->size() <= TRUTH_COMPARE_MAX_HORIZONS;
}

// Returns 0 when the arguments are good, else the exit status.
int parse(int argc, char** argv, Arguments* a) {
    std::vector<ToolOption> table = replayToolOptions(&a->common);
    table.push_back(toolText("--truth-csv", nullptr, &a->truthCsv));
    // The handler returns an empty string for an accepted value and otherwise the message for the
    // user. parseHorizons clears the list first, so a second call would replace the earlier
    // horizons instead of adding to them.
    table.push_back({"--horizons", nullptr, "a list", [a](const char* value) {
                         a->horizonsGiven = true;
                         if (parseHorizons(value, &a->horizonsMicros)) return std::string();
                         return std::string("--horizons: not a list of 1 to ") +
                                std::to_string(TRUTH_COMPARE_MAX_HORIZONS) +
                                " different decimal milliseconds from 0 to 1000: '" + value + "'";
                     }});
    // The range starts at 0, so an accepted limit can't be mistaken for the negative default. A
    // limit of 0 is a real setting and is applied.
    table.push_back({"--horizon-limit", nullptr, "milliseconds", [a](const char* value) {
                         if (parseReal(value, 0.0, 200.0, &a->horizonLimitMs)) {
                             return std::string();
                         }
                         return std::string("--horizon-limit: not 0 to 200 milliseconds: '") +
                                value + "'";
                     }});
    const int status =
        toolParse(kTool, argc, argv, table, "capture", &a->common.capture, &a->common.help);
    // Help leaves before the checks between options, so it works beside an incomplete combination.
    // The default horizons are not filled in then, which is why main tests the help flag before it
    // replays.
    if (status != 0 || a->common.help) return status;
    // Checked after all options are read, so --horizons may come before --truth. If both dependent
    // options lack it, the message names --horizons.
    if (a->common.truth.empty() && (a->horizonsGiven || !a->truthCsv.empty())) {
        return toolUsage(
            kTool, a->horizonsGiven ? "--horizons needs --truth" : "--truth-csv needs --truth");
    }
    // The same defaults as the help text gives in milliseconds; the two have to change together.
    if (!a->horizonsGiven) a->horizonsMicros = {0, 10000, 20000, 40000};
    return 0;
}

// Loads the inputs, opens the outputs, replays, commits and only then prints. Each failure returns
// a non-zero status and leaves the cleanup of the outputs to main.
int replay(Arguments& a, ToolFiles* files) {
    ReplayToolArgs& c = a.common;
    ReplayInputs in;
    if (!replayToolLoad(kTool, &c, &in, files)) return kToolExitFailure;
    // Both outputs are registered before any is opened; the indexes are later exchanged for the
    // open files. A null CSV file makes the replay write neither header nor rows.
    const size_t csvOutput = toolAddOutput(files, "CSV", c.csv);
    const size_t tableOutput = toolAddOutput(files, "CSV", a.truthCsv);
    std::string error;
    if (!toolOpenOutputs(files, &error)) return toolFail(kTool, error);
    c.options.csv = toolOutputFile(*files, csvOutput);

    ReplaySummary summary;
    ReplayTruth measured;
    // Milliseconds to nanoseconds: 12.5 becomes 12500000. It is set before the first record, so
    // one limit holds for the whole run.
    if (a.horizonLimitMs >= 0) SetPoseHorizonLimit(std::llround(a.horizonLimitMs * 1e6));
    if (!in.hasTruth) {
        replayRun(in.records, c.options, c.passLog, &summary);
    } else if (!replayRunWithTruth(in.records, c.options, c.passLog, in.truth, a.horizonsMicros,
                                   &summary, &measured, &error)) {
        return toolFail(kTool, error);
    }
    // Written before the commit, so that the table takes its place together with the per-record
    // CSV. parse has already refused --truth-csv without --truth.
    if (FILE* table = toolOutputFile(*files, tableOutput)) replayTruthCsv(table, measured);
    // Committing before printing means that a run whose outputs could not be put in place shows no
    // summary.
    if (!toolCommitOutputs(files, &error)) return toolFail(kTool, error);
    // With a CSV on standard output the summary goes to standard error, so the two stay apart.
    FILE* summaryOut = toolWritesStandardOutput(*files) ? stderr : stdout;
    replayPrintSummary(summaryOut, c.capture.c_str(), in.header, summary);
    if (in.hasTruth) replayPrintTruth(summaryOut, measured);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    const int status = parse(argc, argv, &a);
    if (status != 0) return status;
    if (a.common.help) {
        // The arguments follow the order of the conversions in kHelp, and the casts make their
        // types match on every platform. The shift by 20 turns bytes into MiB.
        std::printf(kHelp, static_cast<unsigned long long>(kReplayPaceGapPeriods),
                    static_cast<int>(TRUTH_COMPARE_MAX_HORIZONS),
                    static_cast<unsigned long long>(kCaptureFileMaxBytes >> 20));
        return 0;
    }
    // Declared outside the try block so that the outputs can still be discarded after an
    // exception.
    ToolFiles files;
    // Starts as a failure: when replay throws, the assignment never happens and this value becomes
    // the exit status.
    int result = kToolExitFailure;
    try {
        result = replay(a, &files);
    } catch (const std::bad_alloc&) {
        // A capture within the size limit still needs memory for its records and samples.
        toolFail(kTool, "out of memory replaying " + a.common.capture);
    }
    // Covers the early returns of replay, a failed commit and running out of memory alike.
    if (result != 0) toolDiscardOutputs(&files);
    return result;
}
