// The input events: a read and a sync that find nothing new (the render loop's common case),
// and the stress run of the queue: a writer at full speed, 17 events a frame and a burst's
// revision every fourth frame, against readers that check every event they get and count what
// they lost. The stress run's faults counter must read 0.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "bench/bench_figures.h"
#include "bench/bench_pairs.h"
#include "brix/BrixCore.h"
#include "input/input_events.h"

namespace brixbench {
namespace {

void someEvents(const benchmark::State&) {
    const WirePair pair = benchPair(FrameMode::Measured, 0);
    SendReportPair(pair.a5, REPORT_SIZE, pair.a6, REPORT_SIZE);
}

void readNothingNew(benchmark::State& state) {
    uint64_t cursor = GetInputEventCursor(DEVICE_TYPE_LEFT_CONTROLLER);
    BrixInputEvent events[64];
    BrixInputRead r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ReadInputEvents(DEVICE_TYPE_LEFT_CONTROLLER, &cursor, events, 64, &r));
        benchmark::DoNotOptimize(r);
    }
}

void syncNothingNew(benchmark::State& state) {
    BrixInputSync sync{};
    sync.cursor = GetInputEventCursor(DEVICE_TYPE_LEFT_CONTROLLER);
    for (auto _ : state) {
        SyncInputState(DEVICE_TYPE_LEFT_CONTROLLER, &sync);
        benchmark::DoNotOptimize(sync);
    }
}

// ---- The stress run ----

constexpr int32_t kAllBits = (1 << BRIX_INPUT_BIT_COUNT) - 1;
constexpr int64_t kRevisedBy = 7;  // a revised stamp lies this much before the frame's own

std::atomic<bool> stopWriter{false};
std::atomic<uint64_t> faults{0};
std::thread writer;

// Frame f sets every bit when f is odd and clears them when it is even (so the events of frame f
// are numbered from 17 f on), stamped 1000 (f + 1); each fourth frame revises the two before.
int64_t frameStamp(uint64_t frame) {
    return 1000 * static_cast<int64_t>(frame + 1);
}

uint8_t writerReport[REPORT_SIZE];
uint64_t runBase;

void startWriter(const benchmark::State&) {
    stopWriter.store(false);
    faults.store(0);
    // The frames before the run were other benchmarks': start from all bits clear, here, so
    // that the readers know where the run begins. Only the bits of the left side change.
    std::memset(writerReport, 0, sizeof writerReport);
    inputEventsRecordFrame(writerReport, 1, nullptr, 0, 1);
    runBase = GetInputEventCursor(DEVICE_TYPE_LEFT_CONTROLLER);
    writer = std::thread([] {
        uint8_t* a5 = writerReport;
        for (uint64_t f = 1; !stopWriter.load(std::memory_order_relaxed); ++f) {
            const uint8_t byte = (f & 1) != 0 ? 0xFF : 0x00;
            a5[A5_LEFT_BUTTONS] = byte;
            a5[A5_LEFT_TOUCHES] = byte;
            a5[A5_LEFT_TOUCHPAD_X] = (f & 1) != 0 ? 100 : 0;
            const int64_t revised[2] = {frameStamp(f - 2) - kRevisedBy,
                                        frameStamp(f - 1) - kRevisedBy};
            const int32_t count = f % 4 == 0 ? 2 : 0;
            inputEventsRecordFrame(a5, frameStamp(f), revised, count, 1);
        }
    });
}

void stopTheWriter(const benchmark::State&) {
    stopWriter.store(true);
    writer.join();
}

void stressReaders(benchmark::State& state) {
    uint64_t cursor = runBase;
    BrixInputEvent events[32];
    uint64_t seen = 0;
    uint64_t dropped = 0;
    uint64_t mine = 0;
    for (auto _ : state) {
        BrixInputRead r;
        const uint64_t before = cursor;
        const int32_t n = ReadInputEvents(DEVICE_TYPE_LEFT_CONTROLLER, &cursor, events, 32, &r);
        // Lost events lie before the first one copied or, when the writer lapped the read,
        // between two of them: the numbers rise, and the count covers the gaps.
        uint64_t next = before;
        int64_t previousStamp = 0;
        for (int32_t k = 0; k < n; ++k) {
            const BrixInputEvent& e = events[k];
            if (e.index < next) ++mine;
            next = e.index + 1;
            // Frame f (from 1) makes events 17 (f - 1) to 17 f - 1 of the run.
            const uint64_t i = e.index - runBase;
            const uint64_t frame = 1 + i / BRIX_INPUT_BIT_COUNT;
            const int32_t bit = static_cast<int32_t>(i % BRIX_INPUT_BIT_COUNT);
            const int32_t value = static_cast<int32_t>(frame & 1);
            const int32_t below = (1 << (bit + 1)) - 1;  // the bits changed so far in the frame
            const int32_t stateAfter = value != 0 ? below : kAllBits & ~below;
            const int64_t own = frameStamp(frame);
            const bool stampRight = e.stampNanos == own || e.stampNanos == own - kRevisedBy;
            if (e.bit != bit || e.value != value || e.state != stateAfter || !stampRight ||
                e.stampNanos < previousStamp) {
                ++mine;
            }
            previousStamp = e.stampNanos;
        }
        if (cursor != before + r.dropped + static_cast<uint64_t>(n)) ++mine;
        if (n > 0 && cursor != next) ++mine;
        seen += static_cast<uint64_t>(n);
        dropped += r.dropped;
    }
    faults.fetch_add(mine);
    state.counters["events"] = benchmark::Counter(static_cast<double>(seen));
    state.counters["dropped"] = benchmark::Counter(static_cast<double>(dropped));
    state.counters["faults"] = benchmark::Counter(static_cast<double>(mine));
    state.SetItemsProcessed(static_cast<int64_t>(seen));
}

}  // namespace

void registerInputEventBenchmarks() {
    add("input/ReadInputEvents_nothing_new", readNothingNew)->Setup(someEvents);
    add("input/SyncInputState_nothing_new", syncNothingNew)->Setup(someEvents);
    for (int threads : {1, 2, 4}) {
        add("input/stress_readers", stressReaders)
            ->Threads(threads)
            ->Setup(startWriter)
            ->Teardown(stopTheWriter);
    }
    // Goal of both: at most 50 ns on the machines of docs/performance.md.
    figure("input/ReadInputEvents_nothing_new", "floor/copy_state_48_bytes", Compare::Cost, 0.0,
           "an input event read that finds nothing new (goal: at most 50 ns)");
    figure("input/SyncInputState_nothing_new", "floor/copy_state_48_bytes", Compare::Cost, 0.0,
           "an input sync that finds nothing new");
}

}  // namespace brixbench
