// brix-simulate: writes a capture of the simulator's scripted scenario, so that a capture exists
// without a kit. Exit status: 0 written, 1 the file could not be written, 2 bad usage.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/options.h"
#include "capture/capture.h"
#include "capture/capture_file.h"
#include "common/outputs.h"
#include "sim/arrival_model.h"
#include "sim/demo_scenario.h"
#include "sim/generator.h"
#include "sim/motion_scenario.h"
#include "sim/scenario.h"
#include "sim/sim_truth.h"
#include "truth/truth.h"

namespace {

const char kTool[] = "brix-simulate";

// The limits and defaults in this text are typed by hand. They repeat what table() accepts and
// what kitSimScenarioDefaults and the motion defaults set, so a change there must be made here as
// well.
const char kHelp[] =
    "Usage: brix-simulate [options] OUTPUT\n"
    "\n"
    "Writes the capture OUTPUT of a scripted scenario, enciphered with this build's key: a\n"
    "six-second choreography, repeated, in which the head sways and turns, both controllers\n"
    "move and turn, each grip is held and released (a hold in derived mode), the left home\n"
    "button is pressed, both touchpads are touched and pressed and the right controller loses\n"
    "tracking for 0.4 s. Replay it with brix-replay.\n"
    "\n"
    "With --scenario demo it writes the demo's ten-second session instead (docs/demo.md):\n"
    "a walk with a turn, a left-hand throw, touchpad swipes and a home press on the right\n"
    "controller, a short loss of tracking, battery levels dropping, and a few pairs of a kit\n"
    "with another key and of a kit on another channel. Its length, rate, mode, variant and\n"
    "channel are fixed; --jitter-us (below a quarter frame), --seed and --start-us apply.\n"
    "\n"
    "The motion scenarios move fast and smoothly for measuring a pose query against the\n"
    "truth (docs/replay.md): head-turns, nods, walk, swings, throws, mixed and spin. The kit\n"
    "samples at the rate, frames arrive --latency-us later with --jitter-us around it (default\n"
    "2000) and about one in --burst-one-in is held back to arrive with the next; each but spin\n"
    "(a steady turn on the spot) has short losses of tracking. Their length defaults to one cycle. "
    "--arrival plays them on another\n"
    "timeline (docs/replay.md): reader stalls, a skewed kit clock, a rate that halves and\n"
    "comes back, pauses, lost frames or a long-tailed delay.\n"
    "\n"
    "Beside OUTPUT (except for the demo) it writes the truth file, OUTPUT with .truth for\n"
    ".cap (docs/truth-format.md): the true poses at 1 ms steps and each record's arrival and\n"
    "sample times.\n"
    "\n"
    "Options:\n"
    "  --scenario NAME      choreography (default), demo, head-turns, nods, walk, swings,\n"
    "                       throws, mixed or spin\n"
    "  --seconds S          length of the recording in seconds (default 6)\n"
    "  --rate HZ            frames per second (default 60)\n"
    "  --mode MODE          derived or measured (default derived)\n"
    "  --variant V          A6 byte 21: 2, 3 or 4 (default 3)\n"
    "  --channel K          channel key written into every A6 report (default 0)\n"
    "  --jitter-us J        record timestamps move by up to +-J microseconds, below half a frame\n"
    "                       period (default 300)\n"
    "  --seed N             seed of the jitter (default 1); the same options give the same file\n"
    "  --start-us T         timestamp of the first record, microseconds since the epoch\n"
    "                       (default 1700000000000000); at least the jitter\n"
    "  --bad-marker-every N every Nth record carries a wrong A6 marker byte (default 0: none)\n"
    "  --latency-us L       motion scenarios: arrival after the sample, at least the jitter\n"
    "                       and below a frame period (default 4000)\n"
    "  --burst-one-in N     motion scenarios: about one frame in N arrives with the next one\n"
    "                       (default 40; 0: none)\n"
    "  --hmd-type N         motion scenarios: the headset type the host sets (setHmdType), so\n"
    "                       the head's truth is the point it publishes (default: none set)\n"
    "  --rates MODEL        motion scenarios: the reports' velocities and angular rates: exact\n"
    "                       (default), noisy, late (8 ms), zeros, kit-sign-z or body-frame\n"
    "  --arrival NAME       motion scenarios: steady (default), stall (the reader stalls 30 to\n"
    "                       80 ms about every 0.67 s), skew (the kit's clock 200 ppm fast),\n"
    "                       rates (half the rate every other 3 s), pause (2 s without frames\n"
    "                       every 6 s, resuming at another phase), loss (5 % of the frames\n"
    "                       never arrive), tail (the latency less the jitter, plus an\n"
    "                       exponential of half the jitter, plus 10 ms for one frame in 50)\n"
    "                       or stall-loss (stalls of 40 ms about every 0.67 s, 5 % lost)\n"
    "  --skew-ppm P         motion scenarios: the kit's clock runs P ppm fast (negative: slow;\n"
    "                       -1000 to 1000; default 0, 200 with --arrival skew)\n"
    "  --foreign-key        encipher with a key that is not this build's, as a kit of another\n"
    "                       key would: no frame of the capture decodes in this build\n"
    "  --help               show this text and exit\n"
    "\n"
    "A capture larger than brix-replay and brix-view read is refused. Both files appear\n"
    "only when the run succeeds; a failed run leaves them as they were (docs/replay.md).\n"
    "\n"
    "Exit status: 0 written, 1 the file could not be written, 2 bad usage.\n";

// The records of a capture as this tool writes them: two whole reports each.
constexpr uint64_t kRecordReportBytes = 2 * REPORT_SIZE;

// A capture the replay tools read: within their limit (capture/capture_file.h). Else the
// usage message.
std::string captureTooLarge(int64_t records) {
    // The size follows from the record count alone, so a capture that is too large is refused
    // before any file is opened. An empty string means that it fits, the convention of the checks
    // and option handlers here.
    const uint64_t bytes = captureFileBytes(static_cast<uint64_t>(records), kRecordReportBytes);
    if (bytes <= kCaptureFileMaxBytes) return std::string();
    return "the capture would hold " + std::to_string(records) + " records, " +
           std::to_string(bytes) + " bytes: more than the " +
           std::to_string(kCaptureFileMaxBytes >> 20) +
           " MiB brix-replay and brix-view read; a shorter --seconds or a lower --rate";
}

// A record the jitter would stamp before the capture's clock begins (a timestamp is unsigned):
// the usage message.
std::string stampedBeforeZero(int64_t index, int32_t jitterMicros) {
    // With --start-us 0 and a jitter of 300, a draw of -300 puts record 0 at -300 us, which the
    // cast to uint64_t at the append would turn into a huge timestamp.
    return "record " + std::to_string(index) +
           " would be stamped before 0 us, where the capture's clock begins: --start-us must be "
           "at least the jitter (" +
           std::to_string(jitterMicros) + " us)";
}

// A run's outputs: the capture and, but for the demo, its truth, written through the output
// guard, so that a failed run leaves both files as they were.
struct Outputs {
    // Owns the open files; the two numbers below are the places toolAddOutput gave them, and the
    // writer writes into the capture's file. The writer must therefore be closed before the files
    // are committed.
    ToolFiles files;
    size_t capture = 0;
    // SIZE_MAX stands for no truth file. The place may only be used when a truth name was given to
    // openOutputs.
    size_t truth = SIZE_MAX;
    CaptureWriter writer{};
};

// Opens the outputs and starts the capture; false after saying why.
bool openOutputs(Outputs* o, const std::string& output, const std::string& truth,
                 int64_t startMicros) {
    o->capture = toolAddOutput(&o->files, "capture", output, TOOL_DASH_FILE);
    // An empty name means a run without truth, as the demo's is, or one whose truth would be too
    // large.
    if (!truth.empty()) o->truth = toolAddOutput(&o->files, "truth", truth, TOOL_DASH_FILE);
    std::string error;
    if (!toolOpenOutputs(&o->files, &error)) {
        toolFail(kTool, error);
        return false;
    }
    // Only now is there an open file to hand to the writer. The start time is never negative here,
    // because --start-us is parsed with a lower limit of 0, so the cast keeps its value.
    captureWriterStart(&o->writer, toolOutputFile(o->files, o->capture),
                       static_cast<uint64_t>(startMicros));
    return true;
}

// Finishes the capture and commits both files; false after saying why (nothing is then left).
bool commitOutputs(Outputs* o, const std::string& output) {
    std::string error;
    // The close comes first because it reports whether the capture was written; committing before
    // it could put an incomplete file in place. errno is read at once, before the clean-up below
    // can change it.
    if (!captureWriterClose(&o->writer)) {
        error = "writing " + output + " failed: " + std::strerror(errno);
    } else if (!toolCommitOutputs(&o->files, &error)) {
        // error says which
    } else {
        return true;
    }
    // Both failures meet here, so a capture that closed well is dropped too when the commit fails.
    toolDiscardOutputs(&o->files);
    toolFail(kTool, error);
    return false;
}

// Where the tool's lines go: standard error when a file is written to standard output.
FILE* messages(const Outputs& o) {
    // A message printed to standard output would otherwise land among the bytes of the file
    // written there.
    return toolWritesStandardOutput(o.files) ? stderr : stdout;
}

}  // namespace

// The demo's session: its own schedule of records, with the kit's pairs and the foreign ones.
int writeDemo(const KitSimScenario& settings, const std::string& output) {
    // A first pass makes the records only to look at their timestamps; the reports are thrown
    // away. A record before time zero is thus reported as bad usage before any output is opened,
    // and the second pass makes the records again to write them.
    for (int32_t index = 0; index < DEMO_RECORDS; ++index) {
        DemoRecordKind kind = DEMO_RECORD_KIT;
        int64_t timestamp = 0;
        uint8_t a5[REPORT_SIZE];
        uint8_t a6[REPORT_SIZE];
        demoScenarioRecord(&settings, index, &kind, &timestamp, a5, a6);
        if (timestamp < 0) return toolUsage(kTool, stampedBeforeZero(index, settings.jitterMicros));
    }
    Outputs o;
    if (!openOutputs(&o, output, std::string(), settings.startMicros)) return kToolExitFailure;
    // Adds up what demoScenarioRecord returns. Only whether the sum is above zero matters, for the
    // note about clamped fields at the end of the message.
    int64_t inexact = 0;
    for (int32_t index = 0; index < DEMO_RECORDS; ++index) {
        DemoRecordKind kind = DEMO_RECORD_KIT;
        int64_t timestamp = 0;
        uint8_t a5[REPORT_SIZE];
        uint8_t a6[REPORT_SIZE];
        inexact += demoScenarioRecord(&settings, index, &kind, &timestamp, a5, a6);
        captureWriterAppend(&o.writer, static_cast<uint64_t>(timestamp), a5, REPORT_SIZE, a6,
                            REPORT_SIZE);
    }
    if (!commitOutputs(&o, output)) return kToolExitFailure;
    std::fprintf(
        messages(o),
        "brix-simulate: %s: %d records, the demo session: %d frames of the kit at %.0f Hz in "
        "derived mode on channel %d, %d pairs of another key, %d of channel %d%s\n",
        output.c_str(), DEMO_RECORDS, DEMO_KIT_FRAMES, DEMO_RATE_HZ, DEMO_CHANNEL_KEY,
        DEMO_FOREIGN_KEY_RECORDS, DEMO_FOREIGN_CHANNEL_RECORDS, DEMO_FOREIGN_CHANNEL,
        inexact > 0 ? ", some fields clamped to the report's range" : "");
    return 0;
}

// Writes the capture and the truth beside it.
int writeScenario(const KitSimGenerator& g, const std::string& output) {
    // The generator only points at its settings, so the scenario it was made from must outlive
    // this call. In main that is a local variable of the branch that calls here.
    const KitSimScenario& timing = *g.settings;
    const int32_t count = kitSimGeneratorRecordCount(&g);
    // Checked before the vector below is sized from the count, so a capture that is refused costs
    // no memory for its records.
    const std::string tooLarge = captureTooLarge(count);
    if (!tooLarge.empty()) return toolUsage(kTool, tooLarge);
    // The truth's records first: their arrivals are the capture's timestamps, checked before
    // anything is written.
    std::vector<TruthRecord> records(static_cast<size_t>(count));
    // The whole list is needed before the outputs are opened: its latest arrival sets the number
    // of truth steps, and that number decides whether a truth file is opened at all.
    for (int32_t index = 0; index < count; ++index) {
        records[static_cast<size_t>(index)] = kitSimGeneratorTruthRecord(&g, index);
        if (records[static_cast<size_t>(index)].arrivalMicros < 0)
            return toolUsage(kTool, stampedBeforeZero(index, timing.jitterMicros));
    }
    const uint32_t steps =
        kitSimTruthStepCount(timing.startMicros, records.data(), static_cast<uint32_t>(count));
    // A truth above the format's limit does not stop the run: the capture is written alone and a
    // message says so. The size grows with the steps, one per millisecond: a last arrival 5.983 s
    // after the start, plus the tail of 0.1 s, makes 6084 steps.
    const bool withTruth =
        truthFileBytes(steps, static_cast<uint32_t>(count)) <= TRUTH_MAX_FILE_BYTES;
    const std::string truth = toolBesideCapture(output, ".truth");

    Outputs o;
    if (!openOutputs(&o, output, withTruth ? truth : std::string(), timing.startMicros))
        return kToolExitFailure;
    // Sums the generator's results as writeDemo does; above zero, the closing message mentions
    // clamped fields.
    int64_t inexact = 0;
    for (int32_t index = 0; index < count; ++index) {
        int64_t timestamp = 0;
        uint8_t a5[REPORT_SIZE];
        uint8_t a6[REPORT_SIZE];
        inexact += kitSimGeneratorRecord(&g, index, &timestamp, a5, a6);
        captureWriterAppend(&o.writer, static_cast<uint64_t>(timestamp), a5, REPORT_SIZE, a6,
                            REPORT_SIZE);
    }
    // The truth is written after the capture's records but before the commit, so the two files
    // appear together or not at all. When withTruth is false the condition stops at its first
    // half, and the unset place of the truth file is never used.
    if (withTruth && !kitSimGeneratorWriteTruthTo(&g, toolOutputFile(o.files, o.truth),
                                                  records.data(), static_cast<uint32_t>(count))) {
        // Drops the capture as well, although its records have been appended, so that no capture
        // is left without the truth it was meant to have.
        toolDiscardOutputs(&o.files);
        return toolFail(kTool, "writing " + truth + " failed: " + std::strerror(errno));
    }
    if (!commitOutputs(&o, output)) return kToolExitFailure;
    FILE* out = messages(o);
    // With an arrival model the number of records need not be rate times length, as when frames
    // are lost or the rate halves, so the length asked for is shown. Otherwise it comes from the
    // count: 360 records at 60 Hz print as 6.000 s.
    std::fprintf(
        out, "brix-simulate: %s: %d records, %.3f s at %.3f Hz, %s mode%s%s\n", output.c_str(),
        count, g.arrival.count != nullptr ? timing.seconds : count / timing.rateHz, timing.rateHz,
        timing.frameMode ? "derived" : "measured", timing.foreignKey ? ", foreign key" : "",
        inexact > 0 ? ", some fields clamped to the report's range" : "");
    // Still a success, since the capture has been committed by now.
    if (!withTruth) {
        std::fprintf(
            out, "brix-simulate: no truth file: %u steps would exceed the format's 1 GiB\n", steps);
        return 0;
    }
    const int32_t hmdType = g.hmdType;
    // The string built for the headset type is a temporary; it lives until the end of this whole
    // statement, so its c_str() stays valid during the call. A negative type adds no text.
    std::fprintf(out, "brix-simulate: %s: the truth, %u steps of 1 ms%s\n", truth.c_str(), steps,
                 hmdType >= 0
                     ? (", head tracking centre of headset type " + std::to_string(hmdType)).c_str()
                     : "");
    return 0;
}

// What the command line asked for.
struct Arguments {
    // Starts with the choreography's defaults. The options write into it whichever scenario is
    // played, and main copies it into the motion scenario's timing.
    KitSimScenario scenario = kitSimScenarioDefaults();
    std::string output;
    bool help = false;
    bool demo = false;
    // Negative when no motion scenario was chosen; main then plays the demo or the choreography.
    int32_t motionKind = -1;
    std::string fixedByDemo;   // the first option that the demo's session does not take
    std::string motionOption;  // the first option only the motion scenarios take
    // This flag and the next tell an omitted option from one given with its default value. The
    // motion scenarios have their own defaults, so --jitter-us 300 must stay 300 there, while no
    // option at all means MOTION_DEFAULT_JITTER_MICROS.
    bool jitterGiven = false;
    bool secondsGiven = false;
    // The integer options are held in 64 bits, as integer() hands them over; main narrows them,
    // which their limits of at most 1000000 allow.
    int64_t latency = MOTION_DEFAULT_LATENCY_MICROS;
    int64_t burstOneIn = MOTION_DEFAULT_BURST_ONE_IN;
    int64_t hmdType = -1;
    int32_t rateModel = MOTION_RATES_EXACT;
    int32_t arrival = KIT_SIM_ARRIVAL_STEADY;
    double skewPpm = 0;
    // Tells --skew-ppm 0 from no option: with --arrival skew the first keeps a skew of 0 and the
    // second takes the default.
    bool skewGiven = false;
};

// Which scenarios take an option: the first one given that a scenario does not take is named
// when that scenario is played.
enum Takers { kEvery, kNotDemo, kMotionOnly };

// Wraps an option's handler so that its use is noted before the value is looked at. Whether it
// suits the scenario can only be judged in main, as --scenario may come later on the command line:
// with --rate 90 --seconds 3 --scenario demo, the message names --rate. The lambda copies its
// captures because it outlives this call, but a is a pointer and must still be valid when the
// options are parsed.
ToolOption option(const char* name, Takers takers, Arguments* a,
                  std::function<std::string(const char*)> take) {
    return {name, nullptr, "a value", [=](const char* value) {
                // An option for motion scenarios only is also one the demo does not take, so it is
                // noted in both fields.
                if (takers != kEvery && a->fixedByDemo.empty()) a->fixedByDemo = name;
                if (takers == kMotionOnly && a->motionOption.empty()) a->motionOption = name;
                return take(value);
            }};
}

// Builds an option that hands its number to store only after it has been parsed within low and
// high. The store functions in table() can therefore cast to narrower types without a check of
// their own. The text in why is added to the error message.
ToolOption integer(const char* name, Takers takers, Arguments* a, int64_t low, int64_t high,
                   std::function<void(int64_t)> store, const char* why = "") {
    return option(name, takers, a, [=](const char* value) {
        int64_t n = 0;
        if (!parseInteger(value, low, high, &n)) {
            return std::string(name) + ": not an integer from " + std::to_string(low) + " to " +
                   std::to_string(high) + ": '" + value + "'" + why;
        }
        store(n);
        return std::string();
    });
}

// The counterpart of integer() for real numbers. It parses straight into the target, so no store
// function is needed, and sets the flag only when the value was accepted.
ToolOption real(const char* name, Takers takers, Arguments* a, double low, double high,
                const char* what, double* into, bool* given = nullptr) {
    return option(name, takers, a, [=](const char* value) {
        if (!parseReal(value, low, high, into)) {
            return std::string(name) + ": not " + what + ": '" + value + "'";
        }
        if (given != nullptr) *given = true;
        return std::string();
    });
}

// The entries keep pointers into *a, so the Arguments object must neither move nor go away while
// the table is in use.
std::vector<ToolOption> table(Arguments* a) {
    KitSimScenario* s = &a->scenario;
    return {
        toolFlag("--help", "-h", &a->help),
        {"--foreign-key", nullptr, nullptr,
         [a](const char*) {
             // This option takes no value and so does not go through option(); it has to note for
             // itself that the demo refuses it.
             a->scenario.foreignKey = 1;
             if (a->fixedByDemo.empty()) a->fixedByDemo = "--foreign-key";
             return std::string();
         }},
        option("--scenario", kEvery, a,
               [a](const char* value) {
                   const std::string name = value;
                   // Both fields are set on each use, so a repeated --scenario replaces the
                   // earlier choice completely: demo followed by walk leaves demo false.
                   a->demo = name == "demo";
                   a->motionKind = motionScenarioFind(value);
                   if (a->demo || a->motionKind >= 0 || name == "choreography")
                       return std::string();
                   return "--scenario: 'choreography' or 'demo', not '" + name +
                          "' (or a motion scenario: head-turns, nods, walk, swings, throws, "
                          "mixed, spin)";
               }),
        real("--seconds", kNotDemo, a, 1e-6, 86400.0, "a length from 0 to 86400 s", &s->seconds,
             &a->secondsGiven),
        real("--rate", kNotDemo, a, 0.1, 10000.0, "a rate from 0.1 to 10000 Hz", &s->rateHz),
        option("--mode", kNotDemo, a,
               [s](const char* value) {
                   const std::string mode = value;
                   if (mode != "derived" && mode != "measured") {
                       return "--mode: 'derived' or 'measured', not '" + mode + "'";
                   }
                   // Only the two accepted words get this far, so whatever is not derived is
                   // measured.
                   s->frameMode = mode == "derived" ? 1 : 0;
                   return std::string();
               }),
        integer("--variant", kNotDemo, a, 2, 4,
                [s](int64_t n) { s->variant = static_cast<uint8_t>(n); }),
        integer(
            "--channel", kNotDemo, a, KIT_SIM_PAIR_MIN, KIT_SIM_PAIR_MAX,
            [s](int64_t n) { s->channelKey = static_cast<int32_t>(n); },
            " (the report's channel field holds no more)"),
        integer("--jitter-us", kEvery, a, 0, 1000000,
                [a](int64_t n) {
                    // Goes through a rather than s because the flag lies outside the scenario.
                    a->scenario.jitterMicros = static_cast<int32_t>(n);
                    a->jitterGiven = true;
                }),
        integer("--seed", kEvery, a, 0, UINT32_MAX,
                [s](int64_t n) { s->seed = static_cast<uint32_t>(n); }),
        integer("--start-us", kEvery, a, 0, INT64_C(4000000000000000),
                [s](int64_t n) { s->startMicros = n; }),
        integer("--bad-marker-every", kNotDemo, a, 0, INT32_MAX,
                [s](int64_t n) { s->badMarkerEvery = static_cast<int32_t>(n); }),
        integer("--latency-us", kMotionOnly, a, 0, 1000000, [a](int64_t n) { a->latency = n; }),
        integer("--burst-one-in", kMotionOnly, a, 0, 1000000,
                [a](int64_t n) { a->burstOneIn = n; }),
        integer("--hmd-type", kMotionOnly, a, -1, 1000000, [a](int64_t n) { a->hmdType = n; }),
        option("--rates", kMotionOnly, a,
               [a](const char* value) {
                   // A negative result marks an unknown name. It is stored all the same, but the
                   // message returned below reports the option as wrong.
                   a->rateModel = motionRateModelFind(value);
                   if (a->rateModel >= 0) return std::string();
                   return "--rates: exact, noisy, late, zeros, kit-sign-z or body-frame, not '" +
                          std::string(value) + "'";
               }),
        option("--arrival", kMotionOnly, a,
               [a](const char* value) {
                   a->arrival = kitSimArrivalFind(value);
                   if (a->arrival >= 0) return std::string();
                   return "--arrival: steady, stall, skew, rates, pause, loss, tail or "
                          "stall-loss, not '" +
                          std::string(value) + "'";
               }),
        real("--skew-ppm", kMotionOnly, a, -1000.0, 1000.0, "a skew from -1000 to 1000 ppm",
             &a->skewPpm, &a->skewGiven),
    };
}

int main(int argc, char** argv) {
    Arguments a;
    // A status other than 0 is the exit status itself. The table points into a, which lives until
    // main returns.
    const int status = toolParse(kTool, argc, argv, table(&a), "output file", &a.output, &a.help);
    if (status != 0) return status;
    if (a.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // The three kinds of scenario are handled in turn and each branch returns. The demo comes
    // first because it refuses the largest set of options; the conflicts are checked here, after
    // parsing, so the order of the options does not matter.
    if (a.demo) {
        if (!a.fixedByDemo.empty())
            return toolUsage(kTool, a.fixedByDemo + " is fixed by the demo scenario");
        if (!demoScenarioValid(&a.scenario)) {
            // A quarter of a frame period in microseconds is 1e6 / 4 / rate, hence 2.5e5; a rate
            // of 60 Hz, for example, would show 4166.
            return toolUsage(
                kTool, "--jitter-us must stay below a quarter of the demo's frame period (" +
                           std::to_string(static_cast<long long>(2.5e5 / DEMO_RATE_HZ)) + " us)");
        }
        return writeDemo(a.scenario, a.output);
    }
    if (a.motionKind >= 0) {
        MotionScenario motion = motionScenarioDefaults(a.motionKind);
        // The scenario's own cycle length has to be saved now, because the next line overwrites
        // the whole timing with the command line's settings.
        const double cycle = motion.timing.seconds;
        motion.timing = a.scenario;
        // The copied timing carries the choreography's 6 s and 300 us when the options were left
        // out. This line and the next put the motion scenario's own defaults in their place.
        if (!a.secondsGiven) motion.timing.seconds = cycle;
        if (!a.jitterGiven) motion.timing.jitterMicros = MOTION_DEFAULT_JITTER_MICROS;
        motion.latencyMicros = static_cast<int32_t>(a.latency);
        motion.burstOneIn = static_cast<int32_t>(a.burstOneIn);
        motion.hmdType = static_cast<int32_t>(a.hmdType);
        motion.rateModel = a.rateModel;
        if (!motionScenarioValid(&motion)) {
            // One message covers each reason for a refusal. The period shown is cut to whole
            // microseconds: 16666 at 60 Hz.
            return toolUsage(
                kTool,
                "the jitter must stay within the latency, twice the jitter below the "
                "frame period (" +
                    std::to_string(static_cast<long long>(1e6 / motion.timing.rateHz)) +
                    " us at this rate) and the latency below it, the recording within "
                    "100,000,000 frames");
        }
        // Without a special arrival or a skew the motion generator needs no timeline. A --skew-ppm
        // given with steady arrival, even 0, takes the path through the timeline below.
        if (a.arrival == KIT_SIM_ARRIVAL_STEADY && !a.skewGiven) {
            return writeScenario(kitSimMotionGenerator(&motion), a.output);
        }
        // Fills in the default only when no skew was given, so an explicit value wins over the one
        // that comes with --arrival skew.
        if (a.arrival == KIT_SIM_ARRIVAL_SKEW && !a.skewGiven) a.skewPpm = KIT_SIM_DEFAULT_SKEW_PPM;
        KitSimTimeline timeline;
        if (!kitSimTimelineBuild(&motion, a.arrival, a.skewPpm, &timeline)) {
            return toolFail(kTool, "out of memory");
        }
        // The generator uses the timeline while the records are made, so it is freed only after
        // writeScenario returns. Keeping the result in a variable lets the memory be released
        // after success and failure alike.
        const int written = writeScenario(kitSimTimedGenerator(&motion, &timeline), a.output);
        kitSimTimelineFree(&timeline);
        return written;
    }
    // Only the choreography is left at this point, and it would silently ignore an option such as
    // --latency-us, so the first one given is refused by name.
    if (!a.motionOption.empty())
        return toolUsage(kTool, a.motionOption + " applies to the motion scenarios only");
    if (!kitSimScenarioValid(&a.scenario)) {
        // Half a frame period in microseconds is 5e5 / rate, 8333 at 60 Hz. The command line's own
        // limits already keep out the other settings kitSimScenarioValid refuses, so the message
        // names only the jitter and the number of frames.
        return toolUsage(kTool,
                         "--jitter-us must stay below half the frame period (" +
                             std::to_string(static_cast<long long>(5e5 / a.scenario.rateHz)) +
                             " us at this rate), and the recording within 100,000,000 frames");
    }
    return writeScenario(kitSimChoreography(&a.scenario), a.output);
}
