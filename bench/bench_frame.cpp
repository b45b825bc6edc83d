// The frame path: deciphering, the whole native intake of a pair in both frame modes, and the
// pieces of the intake's own cost (log line, private copy, clock read, the fan-out).
#include <android/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "brix/BrixCore.h"
#include "bench/bench_figures.h"
#include "bench/bench_pairs.h"
#include "platform/clock.h"
#include "bench/floors.h"
#include "platform/log.h"

namespace brixbench {
namespace {

// Works in place on the a5 report only, so from the second iteration on it deciphers its own
// output and the bytes are no longer a meaningful report.
void decipherOneReport(benchmark::State& state) {
    WirePair pair = benchPair(FrameMode::Measured, 0);
    for (auto _ : state) {
        // Deciphering is branch-free: deciphering the same buffer again costs the same.
        btea_decrpyt(pair.a5 + REPORT_CIPHER_OFFSET);
        // Makes the compiler treat the buffer as read by someone else, so the writes of an
        // iteration cannot be dropped.
        benchmark::ClobberMemory();
    }
}

// The floor of every figure in this file: the two decipherings that any pair needs, without the
// rest of the intake.
void decipherTwoReportsFloor(benchmark::State& state) {
    WirePair pair = benchPair(FrameMode::Measured, 0);
    for (auto _ : state) {
        decipherTwoReports(pair.a5, pair.a6);
        benchmark::ClobberMemory();
    }
}

// The monotonic clock of a kit that sends a frame every 16.667 ms: each reading is the next
// frame's arrival. It still reads the system's clock, so that a reading costs what it costs.
int64_t kitPacedReadings = 0;

int64_t kitPacedNanos() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
    return 1000000000 + ++kitPacedReadings * 16667000;
}

template <FrameMode mode>
void intake(benchmark::State& state) {
    const WirePair pairs[2] = {benchPair(mode, 0), benchPair(mode, 1)};
    // Frames as a kit paces them, the sample clock locked by a second of them with a query after
    // each, as a render loop makes them: the frames below are stamped on the kit's clock.
    brixMonotonicSetSource(&kitPacedNanos);
    for (int i = 0; i < 60; ++i) {
        SendReportPair(pairs[i % 2].a5, REPORT_SIZE, pairs[i % 2].a6, REPORT_SIZE);
        BrixSampleClock clock;
        GetSampleClock(&clock);
        if (i == 59 && clock.locked == 0) state.SkipWithError("the sample clock did not lock");
    }
    const IntakeDiagnostics before = GetIntakeDiagnostics();
    int phase = 0;
    for (auto _ : state) {
        const WirePair& p = pairs[phase];
        SendReportPair(p.a5, REPORT_SIZE, p.a6, REPORT_SIZE);
        phase ^= 1;
    }
    const IntakeDiagnostics after = GetIntakeDiagnostics();
    brixMonotonicSetSource(nullptr);
    const uint64_t decoded = mode == FrameMode::Measured
                                 ? after.decodedMeasured - before.decodedMeasured
                                 : after.decodedDerived - before.decodedDerived;
    if (decoded != static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("the benchmark pair was not decoded in the intended mode");
    }
    state.SetItemsProcessed(state.iterations());
}

// The decoders alone on a deciphered pair: what the intake adds beyond them and the
// decipherings is the log line, the private copy, the tests and (derived) the clock read.
template <FrameMode mode>
void fanOut(benchmark::State& state) {
    WirePair pairs[2] = {benchPair(mode, 0), benchPair(mode, 1)};
    // The decoders need plain reports. Deciphering rewrites the pairs in place, which is why they
    // are not const here, and it is done once, outside the timed loop.
    for (WirePair& p : pairs) decipherTwoReports(p.a5, p.a6);
    const uint8_t frameMode = mode == FrameMode::Measured ? 0 : 1;
    // A constant stands in for the interval between frames, so no clock is read in the derived
    // case.
    const int32_t interval = mode == FrameMode::Measured ? 0 : 16667;
    int phase = 0;
    for (auto _ : state) {
        setQv7FrameData(pairs[phase].a5, pairs[phase].a6, frameMode, interval);
        phase ^= 1;
    }
}

void logLineDropped(benchmark::State& state) {
    for (auto _ : state) brixLogInfo("Java_com_ostrel_bean_JNICore_sendDataToJNI");
}

// The same line handed over without formatting: what the "%s" format costs.
void logLineUnformatted(benchmark::State& state) {
    for (auto _ : state) {
        __android_log_write(ANDROID_LOG_INFO, "JNIMsg",
                            "Java_com_ostrel_bean_JNICore_sendDataToJNI");
    }
}

// A sink that really writes: liblog's stderr logger, with stderr sent to /dev/null for the run.
class StderrToNull {
  public:
    StderrToNull() {
        // Text already buffered goes to the real stderr before the descriptor changes.
        std::fflush(stderr);
        // A second descriptor for the original stderr, the only way back to it once dup2 has
        // replaced the first.
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        // STDERR_FILENO now refers to /dev/null by itself, so this extra descriptor can go.
        close(null);
        __android_log_set_logger(__android_log_stderr_logger);
    }
    // Undoes the constructor in an order that matters: the dropping logger comes back first, so
    // later lines no longer go to stderr, and the flush sends what is still buffered to /dev/null
    // before the real stderr returns.
    ~StderrToNull() {
        __android_log_set_logger(droppingLogger);
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

  private:
    int saved_ = -1;
};

void logLineWritten(benchmark::State& state) {
    // Lives until the function returns, so the redirection covers the whole loop while its setup
    // and undoing stay outside the timed part.
    StderrToNull sink;
    for (auto _ : state) brixLogInfo("Java_com_ostrel_bean_JNICore_sendDataToJNI");
}

// The loop of the measured intake with a logger that writes. Its distance from intake/measured
// shows what the written line adds to a whole frame.
void intakeMeasuredLogWritten(benchmark::State& state) {
    StderrToNull sink;
    const WirePair pairs[2] = {benchPair(FrameMode::Measured, 0),
                               benchPair(FrameMode::Measured, 1)};
    int phase = 0;
    for (auto _ : state) {
        SendReportPair(pairs[phase].a5, REPORT_SIZE, pairs[phase].a6, REPORT_SIZE);
        phase ^= 1;
    }
}

void privateCopy(benchmark::State& state) {
    const WirePair source = benchPair(FrameMode::Measured, 0);
    // Left uninitialised on purpose: each iteration fills it from source before anything could
    // read it.
    WirePair copy;
    for (auto _ : state) {
        copyPair(copy.a5, copy.a6, source.a5, source.a6);
        benchmark::ClobberMemory();
    }
}

// Takes the time through the library's own brixClockNow, so any cost of that wrapper is included.
void clockRead(benchmark::State& state) {
    struct timeval now;
    for (auto _ : state) {
        brixClockNow(&now);
        benchmark::DoNotOptimize(now);
    }
}

}  // namespace

// cipher/decipher_two_reports is also the floor of a figure in the pose-at-time benchmarks;
// renaming it only here would drop that row from the table.
void registerFrameBenchmarks() {
    add("cipher/decipher_one_report", decipherOneReport);
    add("cipher/decipher_two_reports", decipherTwoReportsFloor);
    add("intake/measured", intake<FrameMode::Measured>);
    add("intake/derived", intake<FrameMode::Derived>);
    add("intake/fan_out_measured", fanOut<FrameMode::Measured>);
    add("intake/fan_out_derived", fanOut<FrameMode::Derived>);
    add("intake/log_line_dropped", logLineDropped);
    add("intake/log_line_unformatted", logLineUnformatted);
    add("intake/log_line_written", logLineWritten);
    add("intake/measured_log_written", intakeMeasuredLogWritten);
    add("intake/private_copy_128_bytes", privateCopy);
    add("intake/clock_read", clockRead);

    // The goal of 2.0 lets everything around the decipherings cost as much as they do: if the two
    // take 500 ns, the whole intake may take 1000 ns.
    figure("intake/measured", "cipher/decipher_two_reports", Compare::Cost, 2.0,
           "whole native intake of a pair, measured mode, dropping logger");
    figure("intake/derived", "cipher/decipher_two_reports", Compare::Cost, 2.0,
           "whole native intake of a pair, derived mode (one clock read), dropping logger");
    // This row and those below have a target of 0: they show where the intake's time goes and are
    // not judged.
    figure("intake/fan_out_measured", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "the seven decoders alone, measured mode");
    figure("intake/log_line_dropped", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "the entry log line, formatted and handed to a logger that drops it");
    figure("intake/log_line_unformatted", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "the same line through __android_log_write, without formatting");
    figure("intake/log_line_written", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "the entry log line written by liblog's stderr logger (to /dev/null)");
    figure("intake/measured_log_written", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "whole intake, measured mode, with the line really written");
    figure("intake/private_copy_128_bytes", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "the private copy of the pair");
    figure("intake/clock_read", "cipher/decipher_two_reports", Compare::Cost, 0.0,
           "the derived-mode clock read");
}

}  // namespace brixbench
