// The pose history's ring (store/versioned_ring.h, the code the library runs) under the
// relaxed-memory verifier: every interleaving of the writer's stages and publications with the
// readers' loads, and every value the C++ memory model lets each load return, within the
// preemption bound given. The cases:
//  - a burst of three samples revised (and then a new sample appended) while two readers search
//    the three; each reader's whole window must be one state's: all old stamps or all new;
//  - a reader lapped once: a ring of two slots that the writer appends to, revises and appends
//    to again while the reader reads the state it took at the start;
//  - a reader of the newest state while the writer stages the next one: it never fails.
// A read that returns true must give exactly the record its state holds (the table the same
// writer's script gives on one thread). The run fails on any assertion, data race or unbounded
// spin the verifier finds. Checked against the model: it fails for a writer that writes the
// version in use, for a head word stored relaxed, and without the fence between the odd tag
// and the words; it does not fail without the fence before the odd tag, which the argument in
// versioned_ring.h asks for (a reader's closing check of the other version), kept for it.
// The ring's header (with <atomic>) comes first: the verifier's header defines macros that the
// standard headers cannot follow.
#include "store/versioned_ring.h"

#include <cstdio>
#include <cstdlib>

#include <relacy/relacy.hpp>

namespace {

struct RelacyAtomics {
    template <typename T>
    using Atomic = rl::atomic<T>;
    template <typename T>
    static T loadAcquire(const Atomic<T>& a) {
        return a.load(rl::mo_acquire, $);
    }
    template <typename T>
    static T loadRelaxed(const Atomic<T>& a) {
        return a.load(rl::mo_relaxed, $);
    }
    template <typename T>
    static void storeRelease(Atomic<T>& a, T value) {
        a.store(value, rl::mo_release, $);
    }
    template <typename T>
    static void storeRelaxed(Atomic<T>& a, T value) {
        a.store(value, rl::mo_relaxed, $);
    }
    static void fenceAcquire() { rl::atomic_thread_fence(rl::mo_acquire, $); }
    static void fenceRelease() { rl::atomic_thread_fence(rl::mo_release, $); }
};

// A sample reduced to its key: the ordinal and the stamp.
struct Sample {
    uint32_t ordinal;
    uint32_t time;
};

constexpr int kBurstAttempts = 3;
constexpr uint32_t kMostStates = 8;
constexpr uint32_t kMostSamples = 8;

// What each state holds, as the writer's script gives it on one thread.
struct Table {
    uint32_t count[kMostStates];
    uint32_t time[kMostStates][kMostSamples];
};

template <uint32_t Capacity>
struct Model {
    using Ring = brixstore::VersionedRing<Sample, uint32_t, Capacity, RelacyAtomics>;
    Ring ring;
    Table table;
    uint32_t count;
    uint32_t times[kMostSamples];

    // Every shared word starts as the library's zeroed statics do.
    void reset() {
        ring.head.store(0, rl::mo_relaxed, $);
        for (auto& cell : ring.cells) {
            for (int v = 0; v < 2; ++v) {
                cell.tags[v].store(0, rl::mo_relaxed, $);
                for (auto& word : cell.words[v]) word.store(0, rl::mo_relaxed, $);
            }
            cell.live = 0;
            cell.stagedAt = 0;
        }
        ring.published = 0;
        count = 0;
        table.count[0] = 0;
    }
    // While the script runs on one thread first, each state it publishes is written down.
    bool tabulating = false;

    void record() {
        if (!tabulating) return;
        const uint32_t state = static_cast<uint32_t>(ring.published);
        RL_ASSERT(state < kMostStates);
        table.count[state] = count;
        for (uint32_t o = 0; o < count; ++o) table.time[state][o] = times[o];
    }
    // The writer's two operations, as pose_history.cpp makes them of the ring's.
    void append(uint32_t time) {
        times[count] = time;
        ring.stage(count, Sample{count, time});
        ++count;
        ring.publish(count);
        record();
    }
    void revise(const uint32_t* revised, uint32_t n) {
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t o = count - n + j;
            times[o] = revised[j];
            ring.stage(o, Sample{o, revised[j]});
        }
        ring.publish(count);
        record();
    }
    // The history before the threads start (the samples appended with these times), after
    // the table of every state that they and the writer's script make, run once on one thread.
    template <size_t N>
    void prepare(const uint32_t (&initial)[N], void (*script)(Model&)) {
        reset();
        tabulating = true;
        record();
        for (uint32_t t : initial) append(t);
        script(*this);
        tabulating = false;
        reset();
        for (uint32_t t : initial) append(t);
    }
    // A reader: searches until a search is whole, at most `attempts` times.
    void readUntilWhole(uint32_t window, int attempts);

    // A reader's search of the newest `window` samples of one state: true when every read gave
    // its state's record, false when one failed.
    bool search(uint32_t window) {
        const brixstore::RingState s = ring.state();
        RL_ASSERT(s.number < kMostStates && s.count == table.count[s.number]);
        const uint32_t n = s.count < window ? s.count : window;
        for (uint32_t back = 0; back < n; ++back) {
            const uint32_t o = s.count - 1 - back;
            RL_ASSERT(Ring::holds(s, o));
            Sample got;
            if (!ring.read(s, o, &got)) return false;
            RL_ASSERT(got.ordinal == o);
            RL_ASSERT(got.time == table.time[s.number][o]);
        }
        return true;
    }
};

// How many reads failed over a whole run: the lapped case must be reached at least once.
unsigned long gLapped = 0;
unsigned long gSearches = 0;

template <uint32_t Capacity>
void Model<Capacity>::readUntilWhole(uint32_t window, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        ++gSearches;
        if (search(window)) return;
        ++gLapped;
    }
}

// A burst of three revised while two readers search them.
template <int Threads>
struct BurstOfThree : rl::test_suite<BurstOfThree<Threads>, Threads> {
    Model<4> m;
    // The three samples of the burst as they came; then their revision (one stamp later, two
    // earlier: a revision may move either way) and the next sample.
    static void script(Model<4>& model) {
        const uint32_t revised[3] = {4u, 9u, 23u};
        model.revise(revised, 3);
        model.append(30u);
    }
    void before() { m.prepare({1u, 10u, 20u}, &script); }
    void thread(unsigned index) {
        if (index == 0) {
            script(m);
        } else {
            m.readUntilWhole(3, kBurstAttempts);
        }
    }
};

// A reader lapped once: two slots, the reader's state holds samples 0 and 1; the writer appends
// sample 2 into slot 0's other version, revises it (reusing the version sample 0 had), appends
// sample 3.
struct LappedOnce : rl::test_suite<LappedOnce, 2> {
    Model<2> m;
    static void script(Model<2>& model) {
        model.append(20u);
        const uint32_t revised[1] = {18u};
        model.revise(revised, 1);
        model.append(30u);
    }
    void before() { m.prepare({1u, 10u}, &script); }
    void thread(unsigned index) {
        if (index == 0) {
            script(m);
        } else {
            m.readUntilWhole(2, 4);
        }
    }
};

// A writer preempted inside a write: it stages the next state (twice over, as a revision and
// an append of one frame may) and never publishes it. The reader of the newest state never
// fails, so it never has to wait for the writer.
struct WriterStalledInsideAWrite : rl::test_suite<WriterStalledInsideAWrite, 2> {
    Model<4> m;
    void before() {
        m.prepare({1u, 10u, 20u}, [](Model<4>&) {});
    }
    void thread(unsigned index) {
        if (index == 0) {
            for (uint32_t o = 0; o < 3; ++o) m.ring.stage(o, Sample{o, 5u + o});
            m.ring.stage(2, Sample{2, 7u});
            m.ring.stage(3, Sample{3, 30u});
            return;
        }
        ++gSearches;
        RL_ASSERT(m.search(3));
    }
};

template <typename Suite>
bool run(const char* name, rl::scheduler_type_e type, unsigned bound, unsigned long iterations) {
    rl::test_params params;
    params.search_type = type;
    params.context_bound = bound;
    params.iteration_count = iterations;
    params.progress_output_period = 1000000;
    params.output_history = true;
    gLapped = 0;
    gSearches = 0;
    const bool ok = rl::simulate<Suite>(params);
    std::printf("%s: %s, %llu executions, %lu searches, %lu of them lapped\n", name,
                ok ? "no fault" : "FAULT", static_cast<unsigned long long>(params.stop_iteration),
                gSearches, gLapped);
    return ok;
}

}  // namespace

// Readers write no shared memory, so what one reader may see does not depend on another: the
// writer with one reader, every schedule within the preemption bound, covers any number of
// readers; the two-reader case runs as well, on random schedules.
int main(int argc, char** argv) {
    // The preemption bound (4 in CTest: seconds; 5 takes a quarter of a minute, 6 minutes)
    // and the random schedules of the two-reader case.
    const unsigned bound = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
    const unsigned long random = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200000;
    bool ok = run<BurstOfThree<2>>("a burst of three revised, one reader, every schedule",
                                   rl::sched_bound, bound, 0);
    ok = run<LappedOnce>("a reader lapped once, every schedule", rl::sched_bound, bound, 0) && ok;
    // The lapped case must have been reached, or the model checks less than it says.
    ok = ok && gLapped > 0;
    ok = run<WriterStalledInsideAWrite>("a reader beside a stalled writer, every schedule",
                                        rl::sched_bound, bound, 0) &&
         ok;
    ok = run<BurstOfThree<3>>("a burst of three revised, two readers, random schedules",
                              rl::sched_random, 0, random) &&
         ok;
    return ok ? 0 : 1;
}
