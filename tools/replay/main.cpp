// brix-replay: feeds a capture through the library's native intake and reports what the library
// made of it. Exit status: 0 replayed, 1 the capture or the CSV could not be used, 2 bad usage.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/args.h"
#include "capture/capture_file.h"
#include "replay/replay.h"
#include "replay/replay_truth.h"
#include "truth/truth.h"

namespace {

// Status 1 comes from replay() and the out-of-memory handler in main. Status 2 comes only from
// usage(), which parse calls before a file is opened, so a run that ends with 2 has read no
// capture and written no CSV.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// This is a printf format, not plain text. Its three conversions are filled in main in this order:
// the pace gap limit, the greatest number of horizons, the capture limit in MiB. A new conversion
// needs its argument at the same place there, and a literal percent sign must be doubled.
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
    "                     holds and home presses (see docs/replay.md). FILE is never the\n"
    "                     capture itself, by whatever path it is named.\n"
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
    "  --horizons LIST    the horizons in milliseconds, comma-separated, 0 to 1000, at most\n"
    "                     %d (default 0,10,20,40); with --truth only.\n"
    "  --truth-csv FILE   also write the table as CSV to FILE (one row per view, device and\n"
    "                     horizon); with --truth only.\n"
    "  --salvage          replay the complete records of a truncated capture instead of\n"
    "                     refusing it (the fault is still reported).\n"
    "  --log              pass the library's log lines on to standard error (by default they\n"
    "                     are only counted).\n"
    "  --help             show this text and exit.\n"
    "\n"
    "A capture may hold at most %llu MiB (about eight hours at 60 Hz); a larger or endless\n"
    "input is refused, and one whose first 24 bytes are not a capture's header at once.\n"
    "\n"
    "Exit status: 0 replayed, 1 the capture, the truth or a written file could not be used, 2\n"
    "bad usage. A missed goal does not change the exit status.\n";

// parse fills this from the command line. replay() then completes options with the opened CSV
// stream and, where it applies, the truth's headset type, which is why it takes the structure by
// non-const reference.
struct Arguments {
    ReplayOptions options;
    std::string capture;
    std::string csv;
    std::string truth;
    std::string truthCsv;
    // In microseconds, although the command line takes milliseconds. parse puts the defaults here
    // when no list was given, so it is not empty once parse succeeds without --help.
    std::vector<int32_t> horizonsMicros;
    bool horizonsGiven = false;
    bool salvage = false;
    bool passLog = false;
    bool help = false;
};

// Compares device and inode rather than names, so a link, another path or a shell redirection to
// the same file is still recognised. An id that is not known, or a descriptor that fstat cannot
// query, matches nothing.
bool isFile(int fd, const CaptureFileId& id) {
    struct stat info {};
    return id.known && fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_dev) == id.device &&
           static_cast<uint64_t>(info.st_ino) == id.inode;
}

// A CSV that can never be the capture or the truth file, whatever path names them. Null when
// it cannot be used; the reason is printed.
FILE* openCsv(const std::string& path, const CaptureFileId& input, const CaptureFileId& truth) {
    // Standard output skips the identity check below, so replay() has to compare it with both
    // inputs before it calls this. The stream is shared: callers flush it and must not close it as
    // they do a file.
    if (path == "-") return stdout;
    int fd = -1;
    const CaptureOutputCheck check = captureOpenOutput(path.c_str(), input, truth, false, &fd);
    if (check == CAPTURE_OUTPUT_FAILED) {
        // errno still belongs to the failed open here. A call placed between the two could
        // overwrite it and give the wrong reason.
        std::fprintf(stderr, "brix-replay: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    // Two refusals are told apart here: the capture by name, and whatever other status is left as
    // the truth file. A further status would need its own wording.
    if (check != CAPTURE_OUTPUT_OK) {
        std::fprintf(stderr, "brix-replay: will not write the CSV to %s: it is the %s\n",
                     path.c_str(),
                     check == CAPTURE_OUTPUT_IS_CAPTURE ? "capture itself" : "truth file");
        return nullptr;
    }
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) close(fd);
    return file;
}

// Returns the exit status so that parse can report and leave in one statement.
int usage(const std::string& message) {
    std::fprintf(stderr, "brix-replay: %s\nTry 'brix-replay --help'.\n", message.c_str());
    return kExitUsage;
}

// "0,10,20,40": milliseconds, each 0 to 1000, to whole microseconds.
bool parseHorizons(const std::string& text, std::vector<int32_t>* micros) {
    micros->clear();
    size_t from = 0;
    for (;;) {
        // The last item has no comma after it, so the find gives npos and substr takes the rest.
        // After a trailing comma, from equals the text's length, which substr accepts; the empty
        // item goes to parseReal like the others.
        const size_t comma = text.find(',', from);
        const std::string item =
            text.substr(from, comma == std::string::npos ? comma : comma - from);
        double ms = 0;
        if (!parseReal(item.c_str(), 0.0, 1000.0, &ms)) return false;
        // Adding a half before the cast rounds to nearest, which works because the range check
        // excludes negatives: 16.6667 ms gives 16666.7, then 16667.2, then 16667. The largest
        // value, 1000 ms, is 1000000 and fits 32 bits.
        micros->push_back(static_cast<int32_t>(ms * 1000.0 + 0.5));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return !micros->empty() && micros->size() <= TRUTH_COMPARE_MAX_HORIZONS;
}

// Returns 0 when the arguments are good, else the exit status.
int parse(int argc, char** argv, Arguments* a) {
    // Options and the capture may come in any order. A repeated option with a value replaces the
    // earlier one, while a second capture is an error.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            a->help = true;
        } else if (arg == "--fast") {
            a->options.fast = true;
        } else if (arg == "--salvage") {
            a->salvage = true;
        } else if (arg == "--log") {
            a->passLog = true;
        } else if (arg == "--csv") {
            if (!hasValue) return usage("--csv needs a file name");
            // The next argument is taken as the value whatever it looks like, so "--csv --fast"
            // names a file "--fast" and does not turn on fast mode. The increment keeps the loop
            // from reading it again.
            a->csv = argv[++i];
            if (a->csv.empty()) return usage("--csv needs a file name");
        } else if (arg == "--truth" || arg == "--truth-csv") {
            // hasValue is tested first because argv[i + 1] may be read as a string only when it
            // exists. An empty name is refused because an empty string later stands for an option
            // not given.
            if (!hasValue || argv[i + 1][0] == '\0') return usage(arg + " needs a file name");
            (arg == "--truth" ? a->truth : a->truthCsv) = argv[++i];
        } else if (arg == "--horizons") {
            if (!hasValue) return usage("--horizons needs a list");
            if (!parseHorizons(argv[++i], &a->horizonsMicros)) {
                return usage(std::string("--horizons: not a list of 1 to ") +
                             std::to_string(TRUTH_COMPARE_MAX_HORIZONS) +
                             " milliseconds from 0 to 1000: '" + argv[i] + "'");
            }
            a->horizonsGiven = true;
        } else if (arg == "--channel-key") {
            if (!hasValue) return usage("--channel-key needs a value");
            int64_t value = 0;
            if (!parseInteger(argv[++i], INT32_MIN, INT32_MAX, &value)) {
                return usage(std::string("--channel-key: not a 32-bit integer: '") + argv[i] + "'");
            }
            // The flag is separate from the value because 0 is a meaningful key: it switches the
            // channel key off, which differs from leaving the key alone. The range passed to
            // parseInteger makes the cast below lossless.
            a->options.setChannelKey = true;
            a->options.channelKey = static_cast<int32_t>(value);
        } else if (arg == "--hmd-type") {
            if (!hasValue) return usage("--hmd-type needs a value");
            int64_t value = 0;
            if (!parseInteger(argv[++i], INT32_MIN, INT32_MAX, &value)) {
                return usage(std::string("--hmd-type: not a 32-bit integer: '") + argv[i] + "'");
            }
            a->options.setHmdType = true;
            a->options.hmdType = static_cast<int32_t>(value);
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            // A lone "-" is too short to count as an option and is taken as the capture's name
            // instead.
            return usage("unknown option '" + arg + "'");
        } else if (a->capture.empty()) {
            a->capture = arg;
        } else {
            return usage("more than one capture given ('" + a->capture + "', '" + arg + "')");
        }
    }
    // Help is honoured only after the whole line was read, so "--help --bogus" still ends as bad
    // usage. It comes before the next check so that help needs no capture.
    if (a->help) return 0;
    if (a->capture.empty()) return usage("no capture given");
    // Checked after the loop, so --horizons may stand before the --truth it depends on.
    if (a->truth.empty() && (a->horizonsGiven || !a->truthCsv.empty())) {
        return usage(a->horizonsGiven ? "--horizons needs --truth" : "--truth-csv needs --truth");
    }
    if (!a->horizonsGiven) a->horizonsMicros = {0, 10000, 20000, 40000};
    return 0;
}

// Loads and checks both inputs before it opens an output, so a bad capture or truth file leaves an
// existing CSV untouched. Then it runs the replay, prints the summary and finishes the written
// files.
int replay(Arguments& a) {
    std::vector<uint8_t> bytes;
    std::string error;
    CaptureFileId input;
    if (!captureLoadFile(a.capture.c_str(), &bytes, &error, kCaptureFileMaxBytes, &input)) {
        std::fprintf(stderr, "brix-replay: %s\n", error.c_str());
        return kExitFailure;
    }
    CaptureHeader header{};
    CaptureError fault{};
    std::vector<CaptureRecord> records;
    const CaptureStatus parsed = captureCollect(bytes, &header, &records, &fault);
    if (parsed != CAPTURE_OK) {
        std::fprintf(stderr, "brix-replay: %s: %s\n", a.capture.c_str(), fault.message);
        // Only a cut-off record can be salvaged, since the records before it are complete. Other
        // faults end the run even with --salvage.
        const bool salvageable = parsed == CAPTURE_TRUNCATED_RECORD;
        if (!a.salvage || !salvageable) {
            if (salvageable) {
                std::fprintf(stderr,
                             "brix-replay: %llu complete records precede it; --salvage replays "
                             "them\n",
                             static_cast<unsigned long long>(records.size()));
            }
            return kExitFailure;
        }
        std::fprintf(stderr, "brix-replay: replaying the %llu complete records before it\n",
                     static_cast<unsigned long long>(records.size()));
    }

    std::vector<uint8_t> truthBytes;
    TruthView truth{};
    CaptureFileId truthId;
    if (!a.truth.empty()) {
        TruthError truthFault{};
        if (!loadFileBounded(a.truth.c_str(), &truthBytes, &error, TRUTH_MAX_FILE_BYTES,
                             &truthId)) {
            std::fprintf(stderr, "brix-replay: %s\n", error.c_str());
            return kExitFailure;
        }
        if (truthParse(truthBytes.data(), truthBytes.size(), &truth, &truthFault) != TRUTH_OK) {
            std::fprintf(stderr, "brix-replay: %s: %s\n", a.truth.c_str(), truthFault.message);
            return kExitFailure;
        }
        // The truth's head poses assume its headset's tracking centre.
        if (!a.options.setHmdType && truth.header.hmdType >= 0) {
            // From here on the run behaves as if --hmd-type had been given. An explicit option
            // wins, and a negative type in the truth leaves the preset alone.
            a.options.setHmdType = true;
            a.options.hmdType = truth.header.hmdType;
        }
    }

    // The summary or the CSV goes there: a shell's '>> capture' would append to the input.
    if (isFile(STDOUT_FILENO, input) || isFile(STDOUT_FILENO, truthId)) {
        // Tested even when no CSV was asked for, because the summary is then printed there.
        std::fprintf(stderr, "brix-replay: will not write to standard output: it is the %s\n",
                     isFile(STDOUT_FILENO, input) ? "capture itself" : "truth file");
        return kExitFailure;
    }
    FILE* csv = nullptr;
    if (!a.csv.empty()) {
        csv = openCsv(a.csv, input, truthId);
        if (csv == nullptr) return kExitFailure;
    }
    // Null when no CSV was asked for, and the replay then writes neither header nor rows.
    a.options.csv = csv;
    FILE* table = nullptr;
    if (!a.truthCsv.empty()) {
        table = openCsv(a.truthCsv, input, truthId);
        if (table == nullptr) {
            if (csv != nullptr && csv != stdout) std::fclose(csv);
            return kExitFailure;
        }
    }

    ReplaySummary summary;
    ReplayTruth measured;
    if (a.truth.empty()) {
        replayRun(records, a.options, a.passLog, &summary);
    } else if (!replayRunWithTruth(records, a.options, a.passLog, truth, a.horizonsMicros, &summary,
                                   &measured, &error)) {
        std::fprintf(stderr, "brix-replay: %s: %s\n", a.truth.c_str(), error.c_str());
        return kExitFailure;
    }

    bool csvFailed = false;
    // Closing writes out the rows still buffered, so a full disk may show only now. The result is
    // kept and reported after the summary, which is printed even when the CSV failed.
    if (csv != nullptr && csv != stdout) csvFailed = std::fclose(csv) != 0;
    if (csv == stdout) csvFailed = std::fflush(stdout) != 0;
    // With a CSV on standard output the summary goes to standard error, so the two stay apart.
    FILE* summaryOut = csv == stdout || table == stdout ? stderr : stdout;
    replayPrintSummary(summaryOut, a.capture.c_str(), header, summary);
    if (!a.truth.empty()) replayPrintTruth(summaryOut, measured);
    if (csvFailed) {
        std::fprintf(stderr, "brix-replay: writing %s failed\n", a.csv.c_str());
        return kExitFailure;
    }
    // Written after the CSV was flushed, so with both on standard output the rows come first and
    // the table follows.
    if (table != nullptr) {
        replayTruthCsv(table, measured);
        if ((table == stdout ? std::fflush(table) : std::fclose(table)) != 0) {
            std::fprintf(stderr, "brix-replay: writing %s failed\n", a.truthCsv.c_str());
            return kExitFailure;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    const int status = parse(argc, argv, &a);
    if (status != 0) return status;
    if (a.help) {
        std::printf(kHelp, static_cast<unsigned long long>(kReplayPaceGapPeriods),
                    static_cast<int>(TRUTH_COMPARE_MAX_HORIZONS),
                    static_cast<unsigned long long>(kCaptureFileMaxBytes >> 20));
        return 0;
    }
    try {
        // Only a failed allocation is caught here; it ends with a message and status 1 instead of
        // an abort.
        return replay(a);
    } catch (const std::bad_alloc&) {
        // A capture within the size limit still needs memory for its records and samples.
        std::fprintf(stderr, "brix-replay: out of memory replaying %s\n", a.capture.c_str());
        return kExitFailure;
    }
}
