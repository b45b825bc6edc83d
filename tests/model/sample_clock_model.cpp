// A model of the sample clock's two publications, checked under the C++ memory model's relaxed
// orders by every interleaving up to a number of preemptions (relacy's context-bound search): the
// ring of arrivals that the stamper revises in place and the fitters copy, and the versioned slots
// of the fitted line that the stamper and GetSampleClock read. The model repeats the protocol of
// store/sample_clock.cpp (same orders, same fences) on a ring of four arrivals and two line
// slots; keep the two in step.
//  - Ring: three frames recorded, the stamper revises them as one burst (the two earlier members
//    move back one index, in place), then appends two more, the second over the oldest slot (a
//    lap); fitters each copy the newest three arrivals once. A copy that the sequence says is
//    whole must be one state the stamper left between two writes: each arrival the ordinal it
//    was looked for with, and the burst's members all revised or none. One fitter, then two.
//  - Line: the fitter publishes three lines in two slots, so a reader that copies slowly is
//    lapped; the reader's copy is always one whole line, never older than the version it found
//    published when it began.
//  - Update: the stamper records two frames while two threads each call the update twice,
//    under its flag: a fit publishes only when the ring's sequence still reads what its copy
//    began at, and then the count it fitted. A call that says the line is fitted to every
//    arrival before it (the count it began with equal to the fitted one, or a fit of its own)
//    finds a line fitted at that count or later, no line is published over a newer one, and the
//    fitter's own memory is never touched by two fits at once. The line is one word here; its
//    slots are the Line model's. (That a fit overtaken by a frame is not published is plain
//    logic, shown by the held-up fit's test.)
#include <relacy/relacy.hpp>

namespace {

constexpr unsigned kRing = 4;

template <int Threads>
struct Ring : rl::test_suite<Ring<Threads>, Threads> {
    rl::atomic<unsigned> writing;
    rl::atomic<unsigned> count;
    rl::atomic<unsigned> ordinal[kRing];
    rl::atomic<int> index[kRing];

    void before() {
        // Frames 0 to 2 recorded, three writes of the ring.
        writing($).store(6, rl::mo_relaxed);
        count($).store(3, rl::mo_relaxed);
        for (unsigned i = 0; i < kRing; ++i) {
            ordinal[i]($).store(i < 3 ? i : ~0u, rl::mo_relaxed);
            index[i]($).store(i < 3 ? static_cast<int>(10 * i) : -1, rl::mo_relaxed);
        }
    }

    void writeBegin() {
        writing($).store(writing($).load(rl::mo_relaxed) + 1, rl::mo_relaxed);
        rl::atomic_thread_fence(rl::mo_release, $);
    }
    void writeEnd() { writing($).store(writing($).load(rl::mo_relaxed) + 1, rl::mo_release); }

    // Frame k's index on the line: 10 k as it came, 10 k - 1 once a burst moved it back.
    void append(unsigned k) {
        writeBegin();
        ordinal[k % kRing]($).store(k, rl::mo_relaxed);
        index[k % kRing]($).store(static_cast<int>(10 * k), rl::mo_relaxed);
        count($).store(k + 1, rl::mo_relaxed);
        writeEnd();
    }

    void stamper() {
        writeBegin();  // the burst's earlier members move back as its third comes
        for (unsigned k = 0; k < 2; ++k)
            index[k]($).store(static_cast<int>(10 * k - 1), rl::mo_relaxed);
        writeEnd();
        append(3);
        append(4);  // over frame 0: a fitter still copying it is lapped
    }

    void fitter() {
        const unsigned sequence = writing($).load(rl::mo_acquire);
        if (sequence & 1u) return;
        const unsigned n = count($).load(rl::mo_relaxed);
        unsigned seen[3];
        int at[3];
        unsigned copied = 0;
        for (unsigned k = n >= 3 ? n - 3 : 0; k < n; ++k, ++copied) {
            seen[copied] = ordinal[k % kRing]($).load(rl::mo_relaxed);
            at[copied] = index[k % kRing]($).load(rl::mo_relaxed);
        }
        rl::atomic_thread_fence(rl::mo_acquire, $);
        if (writing($).load(rl::mo_relaxed) != sequence) return;  // left unused
        const bool revised = n >= 3 && sequence >= 8;  // the burst's write was the fourth
        unsigned j = 0;
        for (unsigned k = n >= 3 ? n - 3 : 0; k < n; ++k, ++j) {
            RL_ASSERT(seen[j] == k);
            const bool movedBack = revised && k < 2;
            RL_ASSERT(at[j] == static_cast<int>(10 * k) - (movedBack ? 1 : 0));
        }
        RL_ASSERT(j == copied);
    }

    void thread(unsigned id) {
        if (id == 0) {
            stamper();
        } else {
            fitter();
        }
    }
};

struct Update : rl::test_suite<Update, 3> {
    rl::atomic<unsigned> writing;
    rl::atomic<unsigned> count;
    rl::atomic<unsigned> fittedCount;
    rl::atomic<unsigned> line;  // the count the published line was fitted at
    rl::atomic<unsigned> fitting;
    rl::var<unsigned> fitter;  // the fitter's own memory (its buckets), under the flag

    void before() {
        fitter($) = 0;
        writing($).store(0, rl::mo_relaxed);
        count($).store(0, rl::mo_relaxed);
        fittedCount($).store(0, rl::mo_relaxed);
        line($).store(0, rl::mo_relaxed);
        fitting($).store(0, rl::mo_relaxed);
    }

    void record() {
        writing($).store(writing($).load(rl::mo_relaxed) + 1, rl::mo_relaxed);
        rl::atomic_thread_fence(rl::mo_release, $);
        count($).store(count($).load(rl::mo_relaxed) + 1, rl::mo_relaxed);
        writing($).store(writing($).load(rl::mo_relaxed) + 1, rl::mo_release);
    }

    bool update() {
        const unsigned n = count($).load(rl::mo_acquire);
        if (n == fittedCount($).load(rl::mo_acquire)) {
            RL_ASSERT(line($).load(rl::mo_acquire) >= n);
            return true;
        }
        if (fitting($).exchange(1, rl::mo_acquire) != 0) return false;
        bool current = false;
        fitter($) = fitter($) + 1;  // a plain access: a race unless the flag orders the fits
        const unsigned sequence = writing($).load(rl::mo_acquire);
        if ((sequence & 1u) == 0) {
            const unsigned copied = count($).load(rl::mo_relaxed);
            rl::atomic_thread_fence(rl::mo_acquire, $);
            // The copy held; then the fit, and the sequence read again before publishing.
            if (writing($).load(rl::mo_relaxed) == sequence) {
                current = writing($).load(rl::mo_acquire) == sequence;
                if (current) {
                    RL_ASSERT(copied >= line($).load(rl::mo_relaxed));
                    line($).store(copied, rl::mo_release);
                    fittedCount($).store(copied, rl::mo_release);
                }
            }
        }
        fitting($).store(0, rl::mo_release);
        if (current) RL_ASSERT(line($).load(rl::mo_acquire) >= n);
        return current;
    }

    void thread(unsigned id) {
        if (id == 0) {
            record();
            record();
        } else {
            update();
            update();
        }
    }
};

constexpr unsigned kSlots = 2;

struct Line : rl::test_suite<Line, 2> {
    rl::atomic<unsigned> version;
    rl::atomic<unsigned> sequence[kSlots];
    rl::atomic<unsigned> first[kSlots];  // the line's words: v and 7 v
    rl::atomic<unsigned> second[kSlots];

    void before() {
        version($).store(0, rl::mo_relaxed);
        for (unsigned i = 0; i < kSlots; ++i) {
            sequence[i]($).store(0, rl::mo_relaxed);
            first[i]($).store(0, rl::mo_relaxed);
            second[i]($).store(0, rl::mo_relaxed);
        }
    }

    void publish() {
        const unsigned v = version($).load(rl::mo_relaxed) + 1;
        const unsigned slot = v % kSlots;
        sequence[slot]($).store(2 * v - 1, rl::mo_relaxed);
        rl::atomic_thread_fence(rl::mo_release, $);
        first[slot]($).store(v, rl::mo_relaxed);
        second[slot]($).store(7 * v, rl::mo_relaxed);
        sequence[slot]($).store(2 * v, rl::mo_release);
        version($).store(v, rl::mo_release);
    }

    void read() {
        const unsigned atStart = version($).load(rl::mo_relaxed);
        for (;;) {
            const unsigned v = version($).load(rl::mo_acquire);
            const unsigned slot = v % kSlots;
            const unsigned before = sequence[slot]($).load(rl::mo_acquire);
            const unsigned a = first[slot]($).load(rl::mo_relaxed);
            const unsigned b = second[slot]($).load(rl::mo_relaxed);
            rl::atomic_thread_fence(rl::mo_acquire, $);
            if (before == 2 * v && sequence[slot]($).load(rl::mo_relaxed) == before) {
                RL_ASSERT(a == v && b == 7 * v);
                RL_ASSERT(v >= atStart);
                return;
            }
            // Disturbed: the fitter wrote this slot for a newer line meanwhile. The verifier
            // is told that the copy starts again only after the fitter moved on.
            rl::yield(1, $);
        }
    }

    void thread(unsigned id) {
        if (id == 0) {
            for (int k = 0; k < 3; ++k) publish();
        } else {
            read();
        }
    }
};

}  // namespace

int main() {
    // Every interleaving with at most so many preemptions (the verifier's context bound), every
    // value a relaxed load may return in each. The line's reader needs five to be lapped with a
    // slot half rewritten (without the publisher's release fence the verifier finds a torn copy
    // there, at three it does not). At three, the update's model finds a call that says the
    // line is fitted but reads an older one when the fitted count is stored or loaded relaxed,
    // and a race on the fitter's memory when the flag neither acquires nor releases.
    rl::test_params bounded;
    bounded.search_type = rl::sched_bound;
    bounded.context_bound = 5;
    const bool line = rl::simulate<Line>(bounded);
    bounded.context_bound = 3;
    const bool ring = rl::simulate<Ring<2>>(bounded);
    const bool twoFitters = rl::simulate<Ring<3>>(bounded);
    const bool update = rl::simulate<Update>(bounded);
    return ring && line && twoFitters && update ? 0 : 1;
}
