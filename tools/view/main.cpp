// brix-view: replays a capture through the library with brix-replay's engine and writes one
// self-contained HTML page that shows the session in 3D with a timeline (docs/view.md).
// Exit status as brix-replay's: 0 written, 1 the capture, the truth or a file could not be used,
// 2 bad usage.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "replay/replay_tool.h"
#include "replay/replay.h"
#include "view/live/live.h"
#include "view/page.h"
#include "view/replay_view.h"
#include "view/session.h"
#include "view/truth.h"

namespace {

// Turns a recorded capture into a page: the capture is loaded, its records are fed one by one
// through the replay with a question at the horizon after each, the CSV the replay wrote is read
// back into the session, and the page is written from that. Outputs are registered, then opened,
// and committed only at the end; after a failure on the way main discards them. Two options send
// main to the live view or its stream decoder before any of this starts.
const char kTool[] = "brix-view";
// 20 ms, which the help text gives as the default in words.
constexpr int64_t kDefaultHorizonMicros = 20000;

const char kHelp[] =
    "Usage: brix-view [options] CAPTURE\n"
    "       brix-view --live [PORT] [options]   (a running app, live: brix-view --live --help)\n"
    "\n"
    "Replays CAPTURE through the library as brix-replay does and writes a single HTML page that\n"
    "opens from disk in a browser: the devices in 3D with their trails, the published, predicted\n"
    "and true poses, a timeline with holds, home presses, losses of tracking and dropped\n"
    "records, and a panel with buttons, touchpad, battery levels, frame mode and intake counters.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  the page to write (default: CAPTURE with .html for .cap; '-'\n"
    "                     standard output).\n"
    "  --fast             replay as fast as possible, as brix-replay --fast (no prediction\n"
    "                     thread, so no predicted series). Without it the capture is replayed\n"
    "                     at its recorded pace in real time, with the prediction running.\n"
    "  --truth FILE       also show the simulator's truth file FILE (docs/truth-format.md).\n"
    "                     Its headset type is applied unless --hmd-type is given.\n"
    "  --horizon-ms H     the horizon of the series 'predicted at horizon': after each record\n"
    "                     the library is asked, through GetPoseAtTime, for every device's pose\n"
    "                     H ms later, as an app asks for its display time (0 to 200, default\n"
    "                     20); the page draws each answer at the time it is for.\n"
    "  --csv FILE         keep the replay's CSV in FILE (the page's numbers come from it).\n"
    "  --channel-key K    set the channel key before the first record, as brix-replay.\n"
    "  --hmd-type N       choose the head tracking centre preset N, as brix-replay.\n"
    "  --salvage          show the complete records of a truncated capture.\n"
    "  --log              pass the library's log lines on to standard error.\n"
    "  --help             show this text and exit.\n"
    "\n"
    "Files as brix-replay's: '-' is standard output, outputs appear only when the run succeeds\n"
    "and are never an input or each other.\n"
    "\n"
    "Exit status: 0 written, 1 the capture, the truth file or an output file could not be used\n"
    "(no page is then written), 2 bad usage.\n";

// `common` holds what the options shared with brix-replay fill in; the other two fields belong to
// the page alone.
struct Arguments {
    ReplayToolArgs common;
    std::string output;
    int64_t horizonMicros = kDefaultHorizonMicros;
};

// Returns 0 when the arguments are good, else the exit status.
int parse(int argc, char** argv, Arguments* a) {
    // The shared options come first and the page's own are added to the same table, so one
    // toolParse call handles both. The entries point into *a, which has to stay in place until the
    // parse is over.
    std::vector<ToolOption> table = replayToolOptions(&a->common);
    table.push_back(toolText("--output", "-o", &a->output));
    table.push_back(viewHorizonOption(&a->horizonMicros));
    const int status =
        toolParse(kTool, argc, argv, table, "capture", &a->common.capture, &a->common.help);
    // Help ends the parse with 0 before the output's name is made, as there may be no capture to
    // name it after.
    if (status != 0 || a->common.help) return status;
    // run.cap gives run.html, unless -o named the page.
    if (a->output.empty()) a->output = toolBesideCapture(a->common.capture, ".html");
    return 0;
}

// Returns 0 once the outputs are in place, else the exit status with the reason reported. It does
// not clean up the outputs itself: `files` is the caller's, and main discards them on any other
// result than 0.
int view(Arguments& a, ToolFiles* files) {
    ReplayToolArgs& c = a.common;
    ReplayInputs in;
    if (!replayToolLoad(kTool, &c, &in, files)) return kToolExitFailure;
    // Has to come before the truth is read in, which takes the time of records[0].
    if (in.records.empty()) {
        return toolFail(kTool, c.capture + ": the capture holds no records: nothing to show");
    }
    ViewSession session;
    if (in.hasTruth)
        session.extra.push_back(viewTruthTable(in.truth, in.records[0].timestampMicros));
    // The numbers returned are how the open files are found again later. Both outputs are
    // registered before either is opened, so that clashes between them can be found first.
    const size_t pageOutput = toolAddOutput(files, "page", a.output);
    const size_t csvOutput = toolAddOutput(files, "CSV", c.csv);
    std::string error;
    if (!toolOpenOutputs(files, &error)) return toolFail(kTool, error);
    // The page's numbers come from the replay's CSV, read back: kept when asked for.
    FILE* csv = c.csv.empty() ? std::tmpfile() : toolOutputFile(*files, csvOutput);
    // Covers the temporary file, which is used when no --csv was given.
    if (csv == nullptr) {
        return toolFail(kTool,
                        std::string("cannot write a temporary file: ") + std::strerror(errno));
    }
    // Set before replayBegin gets the options, so the replay's rows go to this file.
    c.options.csv = csv;
    ReplaySummary summary;
    ReplayRun run;
    ViewTable horizon = viewHorizonTable();
    // The calls keep a fixed order: begin, feed until there are no more records, end. The horizon
    // is asked inside the loop because the answer depends on what the library knows after that
    // record and not the next.
    replayBegin(&run, in.records, c.options, c.passLog, &summary);
    while (replayFeed(&run, nullptr)) viewAskAtHorizon(run, a.horizonMicros, &horizon);
    replayEnd(&run);
    // Moved only after the loop, which still adds to the table. It stands after the truth's table
    // when there is one.
    session.extra.push_back(std::move(horizon));

    // The flush comes before the seek and the read, so rows still in the buffer are not missed,
    // and a write that failed late is noticed. If either of the first two steps fails, `error` is
    // still empty and the general message below is used.
    const bool readBack = std::fflush(csv) == 0 && std::fseek(csv, 0, SEEK_SET) == 0 &&
                          viewReadReplayCsv(csv, &session, &error);
    // Closing the temporary file also deletes it. A CSV that was asked for belongs to `files` and
    // stays open for the commit.
    if (c.csv.empty()) std::fclose(csv);
    if (!readBack)
        return toolFail(kTool, error.empty() ? "writing the replay's CSV failed" : error);

    ViewPageInfo info;
    info.capture = c.capture;
    info.replay = c.options.fast ? "fast" : "paced";
    info.summary = viewSummaryText(c.capture, in.header, summary);
    info.intake = summary.intake;
    info.truth = c.truth;
    info.horizonMs = static_cast<double>(a.horizonMicros) / 1000.0;
    // The flag goes along with the key, so that a key of 0 can be told from none.
    info.channelKeySet = c.options.setChannelKey;
    info.channelKey = c.options.channelKey;
    // The commit runs only if the page was written whole, so a failed page leaves no CSV behind as
    // if the run had succeeded.
    if (!viewWritePage(toolOutputFile(*files, pageOutput), session, info, &error) ||
        !toolCommitOutputs(files, &error)) {
        return toolFail(kTool, error);
    }
    // The summary is in the page; a run says only what it wrote.
    std::fprintf(toolWritesStandardOutput(*files) ? stderr : stdout,
                 "%s: wrote %s: %zu records over %.3f s, %s replay%s\n", kTool, a.output.c_str(),
                 in.records.size(),
                 static_cast<double>(summary.lastMicros - summary.firstMicros) / 1e6,
                 info.replay.c_str(), c.truth.empty() ? "" : ", with the truth");
    return 0;
}

}  // namespace

// The first of the two mode options found decides, wherever it stands, and that mode gets the
// whole command line to parse for itself. --live-decode is what the live view passes when it
// starts this executable again for a stream.
int main(int argc, char** argv) {
    // The live view is a mode of its own, with its own options (view/live/live.h).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--live") == 0) return viewLiveMain(argc, argv);
        if (std::strcmp(argv[i], "--live-decode") == 0) return viewLiveDecodeMain(argc, argv);
    }
    Arguments a;
    const int status = parse(argc, argv, &a);
    if (status != 0) return status;
    if (a.common.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    ToolFiles files;
    const int result = view(a, &files);
    // Runs for each failure in view, including those before an output was registered.
    if (result != 0) toolDiscardOutputs(&files);
    return result;
}
