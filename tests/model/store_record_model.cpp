// A store record in two versions (store/versioned_record.h, the code the store runs) under the
// relaxed-memory verifier: every interleaving of writers and readers within the preemption
// bound, and every value the C++ memory model lets each load return. The cases:
//  - a reader lapped: one writer publishes four versions while a reader copies the record
//    twice, so a copy meets both of its slots rewritten;
//  - two writers of one record taking turns while a reader copies it;
//  - a writer stalled inside a write: after two versions it claims the record, marks the next
//    slot and stores its first word, and never goes on. The reader must still finish.
// Every copy must be one version whole (its three words equal), a version that was written,
// and no older than the reader's copy before it. The run fails on any assertion, data race or
// unbounded spin the verifier finds: a reader that waited for the stalled writer (as a copy
// that retries while the record's one slot is being written does) is such a spin. Checked
// against the model: it fails for a writer that fills the slot of the newest version, for a
// head stored relaxed, and for an odd tag stored relaxed.
//
//   store_record_model [preemption bound, default 4]
// The record's header (and <atomic>) before the verifier's, whose macros the standard headers
// do not survive.
#include "store/versioned_record.h"

#include <cstdio>
#include <cstdlib>

#include "tests/model/model_atomic.h"

// A writer that finds the record claimed lets the other threads run (on a real core it pauses);
// found by argument-dependent lookup, in the namespace of the model's atomics.
namespace brixmodel {
void waitForWriter(const ModelAtomic<uint32_t>&) {
    rl::yield(1, $);
}
}  // namespace brixmodel

namespace {

using brixmodel::ModelAtomic;

// Three words: a wide word and a tail on 64-bit targets, three words on 32-bit ones.
struct Triple {
    uint32_t a, b, c;
};
using Record = brixstore::VersionedRecord<Triple, ModelAtomic>;

Triple tripleOf(uint32_t v) {
    return Triple{v, v, v};
}

unsigned long gLapped = 0;

struct Model {
    Record record;
    void reset() {
        record.head.value($).store(0, rl::mo_relaxed);
        record.claim.value($).store(0, rl::mo_relaxed);
        for (Record::Slot& s : record.slots) {
            s.tag.value($).store(0, rl::mo_relaxed);
            s.tail.value($).store(0, rl::mo_relaxed);
            for (auto& w : s.wide) w.value($).store(0, rl::mo_relaxed);
        }
    }
    // Copies whole, of a written version (up to `newest`), never older than `*last`.
    void readChecked(uint32_t newest, uint32_t* last) {
        const uint32_t headBefore = record.head.value($).load(rl::mo_relaxed);
        const Triple t = brixstore::versionedRead(record);
        RL_ASSERT(t.a == t.b && t.b == t.c);
        RL_ASSERT(t.a <= newest);
        RL_ASSERT(t.a >= *last);
        if (t.a >= headBefore + 2) ++gLapped;
        *last = t.a;
    }
};

// One writer publishes versions 1 to 4 while a reader copies twice.
struct LappedReader : rl::test_suite<LappedReader, 2> {
    Model m;
    void before() { m.reset(); }
    void thread(unsigned index) {
        if (index == 0) {
            for (uint32_t v = 1; v <= 4; ++v) brixstore::versionedWrite(m.record, tripleOf(v));
            return;
        }
        uint32_t last = 0;
        m.readChecked(4, &last);
        m.readChecked(4, &last);
    }
};

// Two writers (versions of 10s and of 20s) take turns; every copy is one of their records whole.
struct TwoWriters : rl::test_suite<TwoWriters, 3> {
    Model m;
    void before() { m.reset(); }
    void thread(unsigned index) {
        if (index < 2) {
            const uint32_t base = 10u * (index + 1);
            brixstore::versionedWrite(m.record, tripleOf(base + 1));
            brixstore::versionedWrite(m.record, tripleOf(base + 2));
            return;
        }
        const Triple t = brixstore::versionedRead(m.record);
        RL_ASSERT(t.a == t.b && t.b == t.c);
        RL_ASSERT(t.a == 0 || t.a == 11 || t.a == 12 || t.a == 21 || t.a == 22);
    }
    void after() {
        const Triple t = brixstore::versionedRead(m.record);
        RL_ASSERT(t.a == 12 || t.a == 22);
        RL_ASSERT(m.record.head.value($).load(rl::mo_relaxed) == 4);
    }
};

// A writer that stops inside its third write, as one preempted there for good would. The
// stores are those versionedWrite makes before its words' second.
struct WriterStalledInsideAWrite : rl::test_suite<WriterStalledInsideAWrite, 2> {
    Model m;
    void before() { m.reset(); }
    void thread(unsigned index) {
        if (index == 0) {
            brixstore::versionedWrite(m.record, tripleOf(1));
            brixstore::versionedWrite(m.record, tripleOf(2));
            uint32_t expected = 0;
            RL_ASSERT(
                m.record.claim.value($).compare_exchange_strong(expected, 1u, rl::mo_acquire));
            Record::Slot& slot = m.record.slots[3u & 1u];
            slot.tag.value($).store(2u * 3u - 1u, rl::mo_release);
            slot.wide[0].value($).store(static_cast<brixstore::WideWord>(0x0000000300000003ull),
                                        rl::mo_release);
            return;
        }
        uint32_t last = 0;
        m.readChecked(2, &last);
        m.readChecked(2, &last);
    }
};

template <typename Suite>
bool run(const char* name, unsigned bound) {
    rl::test_params params;
    params.search_type = rl::sched_bound;
    params.context_bound = bound;
    params.output_history = false;
    params.progress_output_period = 100000000;
    gLapped = 0;
    const bool ok = rl::simulate<Suite>(params);
    std::printf("%s: %s, %llu executions, %lu copies lapped\n", name, ok ? "no fault" : "FAULT",
                static_cast<unsigned long long>(params.stop_iteration), gLapped);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned bound = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
    bool ok = run<LappedReader>("a reader lapped, every schedule", bound);
    // The lapped copies must have been reached, or the model checks less than it says.
    ok = ok && gLapped > 0;
    ok = run<TwoWriters>("two writers taking turns beside a reader, every schedule",
                         bound > 2 ? 2 : bound) &&
         ok;
    ok =
        run<WriterStalledInsideAWrite>("a reader beside a stalled writer, every schedule", bound) &&
        ok;
    return ok ? 0 : 1;
}
