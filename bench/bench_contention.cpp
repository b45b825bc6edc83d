// Query throughput with 1, 2, 4 and 8 reader threads while a writer publishes frames at 1 kHz
// and the prediction thread runs: readers all of one record, and readers of different records.
// The same readers and writer also run on each candidate lock (lock_models.h).
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "brix/BrixCore.h"
#include "bench/bench_figures.h"
#include "bench/bench_pairs.h"
#include "bench/lock_models.h"
#include "predict/pose_query.h"
#include "store/store.h"

namespace brixbench {
namespace {

// Registers benchmarks whose reader threads run the timed loops while a background thread, started
// in setup and joined in teardown, keeps replacing the poses they read. One half drives the
// library's store through SendReportPair and its public queries; the other repeats the pattern on
// a shared instance of each lock model. The stop flags, thread handles and model instances are
// statics, so runs must not overlap and each start must be paired with its stop. Figures then find
// the benchmarks by name and compare rates or costs.
constexpr std::chrono::microseconds kWriterPeriod{1000};

// ---- The library's own store under a frame writer and the prediction thread ----

std::atomic<bool> stopLoad{false};
std::thread frameWriter;

void startLibraryLoad(const benchmark::State&) {
    // Cleared before the thread starts: a flag still true from the previous run's teardown would
    // end the new writer at once.
    stopLoad.store(false);
    // What setConectedStatus(1) does: open the queries, start the prediction thread.
    setConnectedFlag(1);
    startUpdateDataThread();
    frameWriter = std::thread([] {
        // Built before the loop, so the 1 ms period holds only the intake of a pair, not its
        // making.
        const WirePair pairs[2] = {benchPair(FrameMode::Measured, 0),
                                   benchPair(FrameMode::Measured, 1)};
        int phase = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stopLoad.load(std::memory_order_relaxed)) {
            SendReportPair(pairs[phase].a5, REPORT_SIZE, pairs[phase].a6, REPORT_SIZE);
            phase ^= 1;
            // The deadline advances by a fixed step from the previous deadline, not from now, so
            // lateness does not add up. After a late wake-up the next deadlines may already have
            // passed, and the writer sends without sleeping until it has caught up.
            next += kWriterPeriod;
            std::this_thread::sleep_until(next);
        }
    });
}

void stopLibraryLoad(const benchmark::State&) {
    stopLoad.store(true);
    // The join must come before the next setup, because assigning to a std::thread that is still
    // joinable terminates the process. It also means no more frames are sent by the time the
    // prediction thread is ended.
    frameWriter.join();
    endUpdateDataThread();
}

enum class Readers { SameRecord, DifferentRecords };

DeviceType readerDevice(const benchmark::State& state, Readers readers) {
    // The head pose is the record the frame writer replaces most often.
    if (readers == Readers::SameRecord) return DEVICE_TYPE_HMD;
    // With 8 readers the indices 0 to 7 give devices 0, 1, 2, 3, 0, 1, 2, 3, so two readers still
    // share each record; up to 4 readers have one each.
    return static_cast<DeviceType>(state.thread_index() % 4);
}

template <Readers readers>
void libraryQueries(benchmark::State& state) {
    const DeviceType device = readerDevice(state, readers);
    for (auto _ : state) {
        TrackedDevicePose pose = GetPoseByDeviceType(device);
        benchmark::DoNotOptimize(pose);
    }
    // Each thread reports its own iterations and the library adds them up, so items per second is
    // the throughput of all readers together, which Compare::Scaling needs.
    state.SetItemsProcessed(state.iterations());
}

// The render thread's query: the pose 20 ms past the device's newest sample.
template <Readers readers>
void libraryPoseAtTime(benchmark::State& state) {
    const DeviceType device = readerDevice(state, readers);
    for (auto _ : state) {
        BrixTimedPose out;
        // Computed anew in each iteration because the writer keeps moving the newest sample; the
        // lookup is therefore part of the measured cost. A frame may arrive between the two calls,
        // so the lead over the newest sample can differ from 20 ms.
        const int64_t t = poseNewestSampleTimeNanos(device) + 20000000;
        benchmark::DoNotOptimize(GetPoseAtTime(device, t, &out));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- The candidate locks under the same load ----

template <typename Model>
Model& model() {
    // One instance per Model type, shared by the writer, the readers and the uncontended
    // benchmarks. Initialisation of a local static is thread-safe, so whichever thread comes first
    // may create it.
    static Model instance;
    return instance;
}

// The writer's side for one lock model. As a template it gives each Model its own flag and thread,
// and its static functions convert to the plain function pointers that threaded() takes.
template <typename Model>
struct ModelLoad {
    static std::atomic<bool> stop;
    static std::thread writer;
    static void start(const benchmark::State&) {
        stop.store(false);
        writer = std::thread([] {
            const WirePair pair = benchPair(FrameMode::Measured, 0);
            TrackedDevicePose pose{};
            pose.status = pair.a5[0];
            auto next = std::chrono::steady_clock::now();
            while (!stop.load(std::memory_order_relaxed)) {
                // One frame's worth: every record replaced once per millisecond.
                for (int i = 0; i < kModelRecords; ++i) {
                    // Changes the pose before each write, so successive writes store different
                    // contents.
                    pose.pos.x += 1.0f;
                    model<Model>().write(i, pose);
                }
                next += kWriterPeriod;
                std::this_thread::sleep_until(next);
            }
        });
    }
    static void finish(const benchmark::State&) {
        stop.store(true);
        // As with the library load, the handle must be joined before start() assigns a new thread
        // to it.
        writer.join();
    }
};
template <typename Model>
std::atomic<bool> ModelLoad<Model>::stop{false};
template <typename Model>
std::thread ModelLoad<Model>::writer;

template <typename Model, Readers readers>
void modelQueries(benchmark::State& state) {
    const int record = readers == Readers::SameRecord ? 0 : state.thread_index() % kModelRecords;
    // Fetched once outside the loop, so the check that guards the local static is not timed with
    // the reads.
    Model& m = model<Model>();
    for (auto _ : state) {
        TrackedDevicePose pose = m.read(record);
        benchmark::DoNotOptimize(pose);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Model>
void modelUncontendedRead(benchmark::State& state) {
    Model& m = model<Model>();
    int record = 1;
    // Hides the constant from the optimiser, which could otherwise fix the record's address at
    // compile time and make the read look cheaper than one with a runtime index.
    benchmark::DoNotOptimize(record);
    for (auto _ : state) {
        TrackedDevicePose pose = m.read(record);
        benchmark::DoNotOptimize(pose);
    }
}

template <typename Model>
void modelUncontendedWrite(benchmark::State& state) {
    Model& m = model<Model>();
    int record = 1;
    benchmark::DoNotOptimize(record);
    TrackedDevicePose pose{};
    for (auto _ : state) {
        pose.pos.x += 1.0f;
        m.write(record, pose);
    }
}

// Setup and teardown run outside the reader threads, around each run, so a run has one writer
// whatever its reader count. Rates use wall-clock time, so time a reader spends blocked on a lock
// counts against it.
void threaded(benchmark::internal::Benchmark* b, void (*setup)(const benchmark::State&),
              void (*teardown)(const benchmark::State&)) {
    b->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
    // At one frame per millisecond, 0.2 s covers about 200 writer frames.
    minTime(b, 0.2);
    b->Setup(setup)->Teardown(teardown);
}

template <typename Model>
void registerModel(const char* kind) {
    // Static, so the c_str() pointers stay valid after this function returns. The strings are
    // initialised on the first call for a Model only; a second call with the same Model would keep
    // the first kind's names.
    static std::string same = std::string("contention/") + kind + "/same_record";
    static std::string different = std::string("contention/") + kind + "/different_records";
    static std::string read = std::string("lock/") + kind + "/uncontended_read";
    threaded(add(same.c_str(), modelQueries<Model, Readers::SameRecord>), ModelLoad<Model>::start,
             ModelLoad<Model>::finish);
    threaded(add(different.c_str(), modelQueries<Model, Readers::DifferentRecords>),
             ModelLoad<Model>::start, ModelLoad<Model>::finish);
    add(read.c_str(), modelUncontendedRead<Model>);
    static std::string write = std::string("lock/") + kind + "/uncontended_write";
    add(write.c_str(), modelUncontendedWrite<Model>);

    static std::string same8 = same + "/threads:8";
    static std::string same1 = same + "/threads:1";
    static std::string different8 = different + "/threads:8";
    static std::string different1 = different + "/threads:1";
    // Eight readers must reach at least 4 times the rate of one: 40 million reads per second
    // against 10 million just meets the goal.
    figure(same8.c_str(), same1.c_str(), Compare::Scaling, 4.0, "");
    figure(different8.c_str(), different1.c_str(), Compare::Scaling, 4.0, "");
    // Here the goal is an upper bound, at most 3 times the plain copy; the write below has target
    // 0 and so no goal.
    figure(read.c_str(), "floor/copy_pose_60_bytes", Compare::Cost, 3.0, "");
    figure(write.c_str(), "floor/copy_pose_60_bytes", Compare::Cost, 0.0, "");
}

}  // namespace

void registerContentionBenchmarks() {
    threaded(add("contention/store/same_record", libraryQueries<Readers::SameRecord>),
             startLibraryLoad, stopLibraryLoad);
    threaded(add("contention/store/different_records", libraryQueries<Readers::DifferentRecords>),
             startLibraryLoad, stopLibraryLoad);
    // The names must match those given to add(), plus the thread suffix. Only the 8-thread figures
    // carry a goal; 2 and 4 threads show how the scaling develops.
    figure("contention/store/same_record/threads:2", "contention/store/same_record/threads:1",
           Compare::Scaling, 0.0, "");
    figure("contention/store/same_record/threads:4", "contention/store/same_record/threads:1",
           Compare::Scaling, 0.0, "");
    figure("contention/store/same_record/threads:8", "contention/store/same_record/threads:1",
           Compare::Scaling, 4.0,
           "GetPoseByDeviceType(0) on every reader; frames at 1 kHz, prediction thread running");
    figure("contention/store/different_records/threads:2",
           "contention/store/different_records/threads:1", Compare::Scaling, 0.0, "");
    figure("contention/store/different_records/threads:4",
           "contention/store/different_records/threads:1", Compare::Scaling, 0.0, "");
    figure("contention/store/different_records/threads:8",
           "contention/store/different_records/threads:1", Compare::Scaling, 4.0,
           "GetPoseByDeviceType(reader % 4); frames at 1 kHz, prediction thread running");

    threaded(add("contention/pose_at_time/same_record", libraryPoseAtTime<Readers::SameRecord>),
             startLibraryLoad, stopLibraryLoad);
    threaded(add("contention/pose_at_time/different_records",
                 libraryPoseAtTime<Readers::DifferentRecords>),
             startLibraryLoad, stopLibraryLoad);
    figure("contention/pose_at_time/same_record/threads:8",
           "contention/pose_at_time/same_record/threads:1", Compare::Scaling, 4.0,
           "GetPoseAtTime(0, newest + 20 ms) on every reader; frames at 1 kHz, prediction thread");
    figure("contention/pose_at_time/different_records/threads:8",
           "contention/pose_at_time/different_records/threads:1", Compare::Scaling, 4.0,
           "GetPoseAtTime(reader % 4, newest + 20 ms); frames at 1 kHz, prediction thread");

    // Each call uses a different Model type, which gives it separate name strings, a separate
    // instance and a separate writer.
    registerModel<GlobalMutexModel>("mutex_per_store");
    registerModel<GlobalRwLockModel>("rwlock_per_store");
    registerModel<PerRecordMutexModel>("mutex_per_record");
    registerModel<SeqlockModel>("seqlock_per_record");
    registerModel<VersionedModel>("two_versions_per_record");
}

}  // namespace brixbench
