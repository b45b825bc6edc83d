// brix-view: replays a capture through the library with brix-replay's engine and writes one
// self-contained HTML page that shows the session in 3D with a timeline (docs/view.md).
// Exit status as brix-replay's: 0 written, 1 the capture, the truth or a file could not be used,
// 2 bad usage.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "common/args.h"
#include "platform/clock.h"
#include "replay/replay.h"
#include "view/page.h"
#include "view/session.h"
#include "truth/truth.h"
#include "view/truth.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The same 20 ms the help text gives as the default, in microseconds because Arguments holds the
// horizon that way. The two must change together.
constexpr int64_t kDefaultHorizonMicros = 20000;
constexpr double kMostHorizonMs = 200.0;  // the library's largest horizon limit
// The position of a name is the number askAtHorizon casts to DeviceType, and horizonTable prefixes
// its columns with the names, so this order ties the two together.
const char* const kDevices[4] = {"hmd", "left", "right", "base"};
// Same order as the values array in askAtHorizon; swapping two names here would put one
// component's numbers under another's label.
const char* const kPoseFields[7] = {"x", "y", "z", "qx", "qy", "qz", "qw"};

const char kHelp[] =
    "Usage: brix-view [options] CAPTURE\n"
    "\n"
    "Replays CAPTURE through the library as brix-replay does and writes a single HTML page that\n"
    "opens from disk in a browser: the devices in 3D with their trails, the published, predicted\n"
    "and true poses, a timeline with holds, home presses, losses of tracking and dropped\n"
    "records, and a panel with buttons, touchpad, battery levels, frame mode and intake counters.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  the page to write (default: CAPTURE with .html for .cap).\n"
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
    "Exit status: 0 written, 1 the capture, the truth file or an output file could not be used\n"
    "(no page is then written), 2 bad usage.\n";

// What the command line asks for. Empty strings carry meaning: parse derives an empty output from
// the capture's name, main takes an empty csv as a request for a temporary file, and an empty
// truth as no truth file.
struct Arguments {
    // main still adds the CSV stream, and possibly the truth's headset type, after parsing; both
    // have to be in place before replayBegin gets the options.
    ReplayOptions options;
    std::string capture;
    std::string output;
    std::string csv;
    std::string truth;
    int64_t horizonMicros = kDefaultHorizonMicros;
    bool salvage = false;
    bool passLog = false;
    bool help = false;
};

// Hands back the exit status as well as printing, so parse can report and leave in one statement.
int usage(const std::string& message) {
    std::fprintf(stderr, "brix-view: %s\nTry 'brix-view --help'.\n", message.c_str());
    return kExitUsage;
}

// main returns its result directly, while loadCapture and outputUsable use it for the message
// alone. A call to it therefore does not by itself end the run: the salvage notice goes through
// here too.
int failure(const std::string& message) {
    std::fprintf(stderr, "brix-view: %s\n", message.c_str());
    return kExitFailure;
}

// Parses in 64 bits but within the limits of int32_t, so the narrowing below cannot change the
// number. On failure the caller's value is left as it was.
bool integerOption(const char* text, int32_t* value) {
    int64_t parsed = 0;
    if (!parseInteger(text, INT32_MIN, INT32_MAX, &parsed)) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

// Returns 0 when the arguments are good, else the exit status.
int parse(int argc, char** argv, Arguments* a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument counts as a missing one, so --csv "" is refused instead of leaving
        // a.csv empty, which would silently mean a temporary file.
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '\0';
        // Takes the next argument whatever it looks like and moves i past it, so the loop does not
        // read it again as an option: in "--csv --fast" the file is named --fast.
        auto file = [&](std::string* into) {
            if (!hasValue) return false;
            *into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            a->help = true;
        } else if (arg == "--fast") {
            a->options.fast = true;
        } else if (arg == "--salvage") {
            a->salvage = true;
        } else if (arg == "--log") {
            a->passLog = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!file(&a->output)) return usage(arg + " needs a file name");
        } else if (arg == "--csv") {
            if (!file(&a->csv)) return usage("--csv needs a file name");
        } else if (arg == "--truth") {
            if (!file(&a->truth)) return usage("--truth needs a file name");
        } else if (arg == "--horizon-ms") {
            double ms = 0;
            if (!hasValue) return usage("--horizon-ms needs a value");
            if (!parseReal(argv[++i], 0.0, kMostHorizonMs, &ms)) {
                return usage(std::string("--horizon-ms: not a number from 0 to 200: '") + argv[i] +
                             "'");
            }
            // Adding a half before the cast rounds to the nearest microsecond, which works because
            // the range check has ruled out negative values: 16.6667 ms becomes 16667.2 and then
            // 16667.
            a->horizonMicros = static_cast<int64_t>(ms * 1000.0 + 0.5);
        } else if (arg == "--channel-key" || arg == "--hmd-type") {
            if (!hasValue) return usage(arg + " needs a value");
            // Both options store a 32-bit integer and raise a flag beside it. The flag is what
            // tells an explicit 0 from an option that was not given.
            const bool key = arg == "--channel-key";
            if (!integerOption(argv[++i], key ? &a->options.channelKey : &a->options.hmdType)) {
                return usage(arg + ": not a 32-bit integer: '" + argv[i] + "'");
            }
            (key ? a->options.setChannelKey : a->options.setHmdType) = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is taken as the capture's name instead.
            return usage("unknown option '" + arg + "'");
        } else if (a->capture.empty()) {
            a->capture = arg;
        } else {
            return usage("more than one capture given ('" + a->capture + "', '" + arg + "')");
        }
    }
    // Checked after the loop, so --help excuses a missing capture but not a bad option: that has
    // already returned the usage status, wherever it stood.
    if (a->help) return 0;
    if (a->capture.empty()) return usage("no capture given");
    if (a->output.empty()) {
        // "run.cap" gives "run.html" and "run.bin" gives "run.bin.html". A file called just ".cap"
        // fails the length test and becomes ".cap.html" rather than a bare ".html".
        const std::string& c = a->capture;
        const bool cap = c.size() > 4 && c.compare(c.size() - 4, 4, ".cap") == 0;
        a->output = (cap ? c.substr(0, c.size() - 4) : c) + ".html";
    }
    return 0;
}

// The capture's records, with brix-replay's messages for a capture that cannot be used.
bool loadCapture(const Arguments& a, std::vector<uint8_t>* bytes, CaptureHeader* header,
                 std::vector<CaptureRecord>* records, CaptureFileId* id) {
    std::string error;
    if (!captureLoadFile(a.capture.c_str(), bytes, &error, kCaptureFileMaxBytes, id)) {
        failure(error);
        return false;
    }
    CaptureError fault{};
    const CaptureStatus parsed = captureCollect(*bytes, header, records, &fault);
    if (parsed != CAPTURE_OK) {
        failure(a.capture + ": " + fault.message);
        // Truncation is the one fault that can be shown around, since the records before the cut
        // are complete. With --salvage the function prints the fault and the count and still goes
        // on to succeed.
        if (parsed != CAPTURE_TRUNCATED_RECORD) return false;
        const std::string count = std::to_string(records->size());
        if (!a.salvage) {
            failure(count + " complete records precede it; --salvage shows them");
            return false;
        }
        failure("showing the " + count + " complete records before it");
    }
    // Past this check the capture has at least one record, which main and askAtHorizon rely on
    // when they read element 0. A salvaged capture cut inside its first record stops here.
    if (records->empty()) {
        failure(a.capture + ": the capture holds no records: nothing to show");
        return false;
    }
    return true;
}

std::string summaryText(const Arguments& a, const CaptureHeader& header,
                        const ReplaySummary& summary) {
    // replayPrintSummary writes to a stream, so a memory stream collects its output. The buffer
    // and size are final only after fclose, and the buffer is then ours to free. If the stream
    // cannot be opened, the summary is an empty string.
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return std::string();
    replayPrintSummary(out, a.capture.c_str(), header, summary);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

// Checks an output against the capture and the truth file as brix-replay does, and opens it
// when `fd` is given (for reading back too). False when it cannot be used; the reason is printed.
bool outputUsable(const std::string& path, const char* what, const CaptureFileId& capture,
                  const CaptureFileId& truth, int* fd) {
    // Both identities are passed because overwriting either input would destroy it. The result
    // separates a file that cannot be opened, where errno explains why, from one that is an input.
    const CaptureOutputCheck check = captureOpenOutput(path.c_str(), capture, truth, true, fd);
    if (check == CAPTURE_OUTPUT_FAILED) {
        failure("cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    if (check != CAPTURE_OUTPUT_OK) {
        failure("will not write the " + std::string(what) + " to " + path + ": it is the " +
                (check == CAPTURE_OUTPUT_IS_CAPTURE ? "capture itself" : "truth file"));
        return false;
    }
    return true;
}

// The table "horizon": the pose each device's query answered for now + horizon, asked right
// after each record, at the time it is for (microseconds from the first record).
ViewTable horizonTable() {
    // 29 columns: the time, then seven pose components for each of four devices. askAtHorizon
    // fills them by position, so the nesting of these loops must match its own.
    ViewTable t;
    t.name = "horizon";
    t.columns.push_back({"t_us", 1, true, {}});
    for (const char* device : kDevices) {
        for (const char* field : kPoseFields) {
            t.columns.push_back({std::string(device) + "_" + field, 1e-5, false, {}});
        }
    }
    return t;
}

// Adds one row to the table, with a value for each column even when a device has no answer, so the
// columns stay equally long.
void askAtHorizon(const ReplayRun& run, int64_t horizonMicros, ViewTable* t) {
    // The clock is read once, so all four devices are asked about the same instant and can share
    // the row's single time.
    const int64_t now = brixMonotonicNanos();
    const int64_t target = now + horizonMicros * 1000;
    const double first = static_cast<double>((*run.records)[0].timestampMicros);
    // The target is a time on the monotonic clock; it is turned back into the capture's time and
    // then counted from the first record.
    t->columns[0].values.push_back(static_cast<double>(replayCaptureMicrosAt(run, target)) - first);
    size_t column = 1;
    for (int32_t d = 0; d < 4; ++d) {
        BrixTimedPose answer;
        const bool valid =
            (GetPoseAtTime(static_cast<DeviceType>(d), target, &answer) & BRIX_POSE_VALID) != 0;
        const TrackedDevicePose& p = answer.pose;
        const float values[7] = {p.pos.x, p.pos.y, p.pos.z, p.rot.x, p.rot.y, p.rot.z, p.rot.w};
        // An answer without the valid bit is stored as seven NaN values, which the page's encoder
        // turns into its not-finite marker, so it cannot be mistaken for a pose at the origin.
        for (float v : values) t->columns[column++].values.push_back(valid ? v : NAN);
    }
}

}  // namespace

// Everything that can be refused early is refused before the replay: arguments, capture, truth,
// then the output files. A paced replay takes as long as the recording did, so a bad path should
// not surface after it.
int main(int argc, char** argv) {
    Arguments a;
    const int status = parse(argc, argv, &a);
    if (status != 0) return status;
    if (a.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }

    std::vector<uint8_t> bytes;
    CaptureHeader header{};
    std::vector<CaptureRecord> records;
    CaptureFileId captureId;
    if (!loadCapture(a, &bytes, &header, &records, &captureId)) return kExitFailure;

    ViewSession session;
    CaptureFileId truthId;
    // The truth is read ahead of the replay because its headset type may have to go into the
    // options.
    if (!a.truth.empty()) {
        std::vector<uint8_t> truthBytes;
        std::string error;
        if (!loadFileBounded(a.truth.c_str(), &truthBytes, &error, TRUTH_MAX_FILE_BYTES,
                             &truthId)) {
            return failure(error);
        }
        ViewTruth truth;
        if (!viewReadTruth(truthBytes, records[0].timestampMicros, &truth, &error)) {
            return failure(a.truth + ": " + error);
        }
        // The truth's head poses assume its headset's tracking centre.
        if (!a.options.setHmdType && truth.headsetType >= 0) {
            a.options.setHmdType = true;
            a.options.hmdType = truth.headsetType;
        }
        // Tables in session.extra are written in the order they are added: the truth's first, when
        // there is one, and the horizon table after the replay.
        session.extra.push_back(std::move(truth.table));
    }

    // The page is written under another name and renamed onto the output: its path is what
    // counts.
    if (!outputUsable(a.output, "page", captureId, truthId, nullptr)) return kExitFailure;
    // The replay needs a CSV stream even when nobody asked to keep one, because the session's
    // frames are read back from it.
    FILE* csv = nullptr;
    if (a.csv.empty()) {
        csv = std::tmpfile();
        if (csv == nullptr) {
            return failure(std::string("cannot write a temporary file: ") + std::strerror(errno));
        }
    } else {
        // On success the stream takes over the descriptor and the fclose below closes both. If
        // fdopen fails the descriptor still belongs to this function and has to be closed here.
        int fd = -1;
        if (!outputUsable(a.csv, "CSV", captureId, truthId, &fd)) return kExitFailure;
        csv = fdopen(fd, "w+");
        if (csv == nullptr) {
            close(fd);
            return failure("cannot write " + a.csv + ": " + std::strerror(errno));
        }
    }
    a.options.csv = csv;
    ReplaySummary summary;
    ReplayRun run;
    ViewTable horizon = horizonTable();
    // The run reads the records through a pointer, so they must outlive it. The loop asks the
    // library straight after each record is fed, giving the horizon table one row per successful
    // feed.
    replayBegin(&run, records, a.options, a.passLog, &summary);
    while (replayFeed(&run, nullptr)) askAtHorizon(run, a.horizonMicros, &horizon);
    replayEnd(&run);
    session.extra.push_back(std::move(horizon));

    std::string error;
    // The flush brings out write errors still hidden in the buffer, and the seek is required
    // between writing and reading the same stream. If either fails the parser does not run and
    // error stays empty, which selects the general message below.
    const bool readBack = std::fflush(csv) == 0 && std::fseek(csv, 0, SEEK_SET) == 0 &&
                          viewReadReplayCsv(csv, &session, &error);
    // Closing also deletes the file when it came from tmpfile.
    std::fclose(csv);
    if (!readBack) return failure(error.empty() ? "writing the replay's CSV failed" : error);

    ViewPageInfo info;
    info.capture = a.capture;
    info.replay = a.options.fast ? "fast" : "paced";
    info.summary = summaryText(a, header, summary);
    info.intake = summary.intake;
    info.truth = a.truth;
    // Converted back from the rounded microseconds, so the page states the horizon that was really
    // asked for: 16.6667 on the command line shows as 16.667.
    info.horizonMs = static_cast<double>(a.horizonMicros) / 1000.0;
    if (!viewWritePage(a.output, session, info, &error)) return failure(error);
    // The summary is in the page; a run says only what it wrote.
    std::printf("brix-view: wrote %s: %zu records over %.3f s, %s replay%s\n", a.output.c_str(),
                records.size(), static_cast<double>(summary.lastMicros - summary.firstMicros) / 1e6,
                info.replay.c_str(), a.truth.empty() ? "" : ", with the truth");
    return 0;
}
