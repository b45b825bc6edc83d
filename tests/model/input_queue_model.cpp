// The model check of the input event queue (input/event_queue.h): the queue's own code on four
// slots under Relacy, a verifier of the C++ memory model that runs every interleaving of the
// threads (and, for relaxed and acquire-release accesses, every value a load may read) and fails
// on a data race, a failed assertion or a livelock.
//
// One writer writes frames of one and two events (seven events in all, so the four slots are
// lapped), revises the stamps of a burst of two frames, and two readers read with small
// capacities as they go. Each read is checked: every event number is passed exactly once,
// delivered whole or counted lost; a delivered event is the one written under its number, with
// the state after it; the stamps of the events of one read come from one revision; the state
// after the cursor is the state the cursor's last event left.
//
//   input_queue_model [one-reader|two-readers [context bound, default 2]]
// The queue's header (and <atomic>) before the verifier's, whose macros the standard header
// does not survive.
#include "input/event_queue.h"

#include <cstdlib>
#include <cstring>

#include "tests/model/model_atomic.h"

namespace {

using brixmodel::ModelAtomic;

constexpr uint32_t kSlots = 4;
using Queue = brixinput::EventQueue<ModelAtomic, kSlots, 2>;

// The writer's frames: how many events each makes. Event i sets bit i % 3 to (i / 3 + 1) % 2.
constexpr uint32_t kFrameEvents[] = {2, 1, 2};
constexpr uint32_t kFrames = sizeof kFrameEvents / sizeof kFrameEvents[0];
constexpr uint32_t kEvents = 5;  // the last one takes the first one's slot
// After frame 1 is written, frames 0 and 1 are revised (a burst), before frame 2.
constexpr uint32_t kRevisedAfter = 1;

uint32_t frameOf(uint64_t index) {
    uint32_t first = 0;
    for (uint32_t f = 0; f < kFrames; ++f) {
        if (index < first + kFrameEvents[f]) return f;
        first += kFrameEvents[f];
    }
    return kFrames;
}
int64_t stampOf(uint32_t frame, bool revised) {
    return 1000 * static_cast<int64_t>(frame + 1) - (revised ? 7 : 0);
}
bool isRevised(uint32_t frame) {
    return frame == kRevisedAfter || frame + 1 == kRevisedAfter;
}
uint32_t bitOf(uint64_t i) {
    return static_cast<uint32_t>(i % 3);
}
uint32_t valueOf(uint64_t i) {
    return static_cast<uint32_t>((i / 3 + 1) % 2);
}
uint32_t stateAfter(uint64_t i) {
    uint32_t state = 0;
    for (uint64_t k = 0; k <= i; ++k) state = (state & ~(1u << bitOf(k))) | valueOf(k) << bitOf(k);
    return state;
}

template <int kThreads, int kRounds>
struct QueueModel : rl::test_suite<QueueModel<kThreads, kRounds>, kThreads> {
    Queue queue;

    void before() {
        queue.head.value($).store(0, rl::mo_relaxed);
        queue.revision.value($).store(0, rl::mo_relaxed);
        queue.written = 0;
        for (Queue::Slot& s : queue.slots) {
            s.tag.value($).store(0, rl::mo_relaxed);
            s.bitAndValue.value($).store(0, rl::mo_relaxed);
            s.stamp[0].value($).store(0, rl::mo_relaxed);
            s.stamp[1].value($).store(0, rl::mo_relaxed);
            s.state.value($).store(0, rl::mo_relaxed);
            s.axisX.value($).store(0, rl::mo_relaxed);
            s.axisY.value($).store(0, rl::mo_relaxed);
            s.frame = 0;
        }
    }

    void writer() {
        uint64_t i = 0;
        for (uint32_t f = 0; f < kFrames; ++f) {
            if (f == kRevisedAfter + 1) {
                const int64_t revised[2] = {stampOf(kRevisedAfter - 1, true),
                                            stampOf(kRevisedAfter, true)};
                queue.revise(f, revised, 2);
            }
            for (uint32_t k = 0; k < kFrameEvents[f]; ++k, ++i) {
                brixinput::QueuedEvent e{};
                e.stampNanos = stampOf(f, false);
                e.bit = bitOf(i);
                e.value = valueOf(i);
                e.state = stateAfter(i);
                e.axisXBits = static_cast<uint32_t>(i);
                queue.append(e, f);
            }
            queue.publish();
        }
    }

    void reader(uint32_t capacity) {
        uint64_t cursor = 0;
        for (int round = 0; round < kRounds; ++round) {
            brixinput::QueuedEvent out[2];
            const uint64_t before = cursor;
            const brixinput::QueueRead r = queue.read(&cursor, out, capacity);
            RL_ASSERT(r.count <= capacity);
            RL_ASSERT(cursor == before + r.dropped + r.count || r.count > 0);
            uint64_t expect = before;
            int sawRevised = 0, sawOriginal = 0;
            for (uint32_t k = 0; k < r.count; ++k) {
                const brixinput::QueuedEvent& e = out[k];
                RL_ASSERT(e.index >= expect && e.index < kEvents);
                expect = e.index + 1;
                RL_ASSERT(e.bit == bitOf(e.index) && e.value == valueOf(e.index));
                RL_ASSERT(e.state == stateAfter(e.index));
                RL_ASSERT(e.axisXBits == e.index);
                const uint32_t f = frameOf(e.index);
                if (isRevised(f)) {
                    if (e.stampNanos == stampOf(f, true)) {
                        ++sawRevised;
                    } else {
                        RL_ASSERT(e.stampNanos == stampOf(f, false));
                        ++sawOriginal;
                    }
                } else {
                    RL_ASSERT(e.stampNanos == stampOf(f, false));
                }
            }
            // One revision for the whole read.
            RL_ASSERT(sawRevised == 0 || sawOriginal == 0);
            // Every number from the old cursor to the new one passed once: delivered or lost.
            RL_ASSERT(cursor == before + r.dropped + r.count);
            RL_ASSERT(cursor <= kEvents);
            if (r.count > 0) {
                RL_ASSERT(cursor == out[r.count - 1].index + 1);
            }
            RL_ASSERT(r.state == (cursor == 0 ? 0 : stateAfter(cursor - 1)));
        }
    }

    void thread(unsigned index) {
        if (index == 0) {
            writer();
        } else {
            reader(kThreads == 2 ? 2 : index);  // capacity 2 alone, or 1 and 2
        }
    }
};

}  // namespace

// A context bound of N explores every interleaving with at most N preemptions, and every value
// each load may read under the memory model. Without arguments: one reader at a bound of 3 and
// two readers at 1, a few seconds (the test suite's run); make model-check goes deeper.
int main(int argc, char** argv) {
    rl::test_params params;
    params.search_type = rl::sched_bound;
    if (argc == 1) {
        params.context_bound = 3;
        if (!rl::simulate<QueueModel<2, 3>>(params)) return 1;
        params.context_bound = 1;
        return rl::simulate<QueueModel<3, 2>>(params) ? 0 : 1;
    }
    const bool two = std::strcmp(argv[1], "two-readers") == 0;
    params.context_bound = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 2;
    if (two) return rl::simulate<QueueModel<3, 2>>(params) ? 0 : 1;
    return rl::simulate<QueueModel<2, 3>>(params) ? 0 : 1;
}
