/*
 * One controller's event queue: a ring of slots written by one thread and read by any number of
 * readers, each with a cursor of its own (the number of the next event it wants).
 *
 * Written as a template over the atomic type so that the model check runs this same code on a
 * queue of a few slots under a verifier of relaxed memory orders (tests/model); the library
 * instantiates it with std::atomic and BRIX_INPUT_QUEUE_CAPACITY slots (input_events.cpp).
 *
 * The protocol:
 *  - Event i lives in slot i % kSlots, whose tag reads 2i + 1 while the event is written and
 *    2i + 2 once it is (modulo 2^32). The writer writes a frame's events, then publishes them
 *    together with one release store of the head (the number of events written).
 *  - A reader copies event i only while the slot's tag reads 2i + 2 before and after the copy.
 *    Any other tag means the writer has begun a newer event in that slot, so event i is lost: it
 *    is counted, and the reader moves on, past every event the head says is overwritten by now.
 *    A reader therefore never waits for the writer: each retry is paid for by the writer's
 *    progress.
 *  - A burst revises the stamps of the newest frames' events. Each slot keeps its stamp twice,
 *    and the revision counter's low bit says which copy is current: the writer writes the new
 *    stamps into the other copy, publishes them all with one release store of the counter, then
 *    brings the old copy level. A read takes its stamps from the copy its revision names and,
 *    if the counter moved meanwhile, takes them again from the new one, so it hands over the
 *    stamps of one revision and never meets a revision half written.
 *
 * Threads: append / publish / revise the writer only; read and stateAfter any thread.
 */
#ifndef BRIX_INPUT_EVENT_QUEUE_H
#define BRIX_INPUT_EVENT_QUEUE_H

#include <atomic>
#include <cstdint>

namespace brixinput {

// What a slot holds besides its tag; the stamp is the one word a revision rewrites.
struct QueuedEvent {
    uint64_t index;  // filled by the reader
    int64_t stampNanos;
    uint32_t bit;
    uint32_t value;
    uint32_t state;
    uint32_t axisXBits;
    uint32_t axisYBits;
};

// What one read found.
struct QueueRead {
    uint32_t count;
    uint32_t state;
    uint64_t dropped;
    uint64_t pending;
};

// A read that keeps meeting new revisions stops taking its stamps again after this many rounds:
// each round means the writer published another burst's revision, a frame later, during the
// read.
constexpr int kStampRounds = 8;

// kBatch: the most events the writer appends between two publications (one frame's).
template <template <class> class Atomic, uint32_t kSlots, uint32_t kBatch>
struct EventQueue {
    static_assert((kSlots & (kSlots - 1)) == 0 && kSlots >= 4, "a power of two");
    // So that a reader that finds a slot rewritten then finds the head past the event it lost:
    // the writer cannot reach a slot again before it has published the events before it.
    static_assert(kSlots > kBatch, "a frame's events fit");
    static constexpr uint32_t kMask = kSlots - 1;
    // Of the slots, one may be under rewrite while the head still counts its old event.
    static constexpr uint64_t kKept = kSlots - 1;

    struct Slot {
        Atomic<uint32_t> tag;
        Atomic<uint32_t> bitAndValue;  // bit | value << 8
        Atomic<int64_t> stamp[2];      // the current one is revision & 1
        Atomic<uint32_t> state;
        Atomic<uint32_t> axisX;
        Atomic<uint32_t> axisY;
        uint32_t frame;  // the writer's only: which frame the event came from
    };

    Atomic<uint64_t> head;
    Atomic<uint32_t> revision;
    // The writer's only: events written but not yet published.
    uint64_t written;
    Slot slots[kSlots];

    static uint32_t doneTag(uint64_t index) { return static_cast<uint32_t>(index * 2u + 2u); }

    // ---- The writer ----

    // Call publish() at least every kBatch appends.
    void append(const QueuedEvent& e, uint32_t frame) {
        const uint64_t i = written++;
        Slot& s = slots[i & kMask];
        // Release: a reader that sees the slot taken then sees the head that was published
        // before, so it finds the events it lost overwritten there too.
        s.tag.store(doneTag(i) - 1u, std::memory_order_release);
        s.bitAndValue.store(e.bit | e.value << 8, std::memory_order_release);
        s.stamp[0].store(e.stampNanos, std::memory_order_release);
        s.stamp[1].store(e.stampNanos, std::memory_order_release);
        s.state.store(e.state, std::memory_order_release);
        s.axisX.store(e.axisXBits, std::memory_order_release);
        s.axisY.store(e.axisYBits, std::memory_order_release);
        s.frame = frame;
        s.tag.store(doneTag(i), std::memory_order_release);
    }

    void publish() { head.store(written, std::memory_order_release); }

    // Gives the events of the `count` frames before `frame` the stamps revised[0 .. count - 1],
    // oldest frame first. Only the newest events can belong to them: the walk stops at the
    // first older one.
    void revise(uint32_t frame, const int64_t* revised, int32_t count) {
        const uint32_t r = revision.load(std::memory_order_relaxed);
        const uint32_t next = (r + 1u) & 1u;
        if (writeStamps(next, frame, revised, count) == 0) return;
        revision.store(r + 1u, std::memory_order_release);
        // Readers of the old copy see the counter moved and take the new one.
        writeStamps(r & 1u, frame, revised, count);
    }

    // Writes the revised stamps into one copy; returns how many events it revised.
    uint64_t writeStamps(uint32_t copy, uint32_t frame, const int64_t* revised, int32_t count) {
        const uint64_t newest = written;
        const uint64_t oldest = newest > kKept ? newest - kKept : 0;
        uint64_t i = newest;
        while (i > oldest) {
            Slot& s = slots[(i - 1) & kMask];
            const uint32_t age = frame - s.frame;  // modulo 2^32, frames only move on
            if (age == 0 || age > static_cast<uint32_t>(count)) break;
            s.stamp[copy].store(revised[static_cast<uint32_t>(count) - age],
                                std::memory_order_release);
            --i;
        }
        return newest - i;
    }

    // ---- The readers ----

    // Copies event `index` if its slot still holds it, with the stamp of copy `copy`.
    bool take(uint64_t index, uint32_t copy, QueuedEvent* out) const {
        const Slot& s = slots[index & kMask];
        const uint32_t want = doneTag(index);
        if (s.tag.load(std::memory_order_acquire) != want) return false;
        const uint32_t bv = s.bitAndValue.load(std::memory_order_acquire);
        out->stampNanos = s.stamp[copy].load(std::memory_order_acquire);
        out->state = s.state.load(std::memory_order_acquire);
        out->axisXBits = s.axisX.load(std::memory_order_acquire);
        out->axisYBits = s.axisY.load(std::memory_order_acquire);
        // The acquire loads above keep this one after them.
        if (s.tag.load(std::memory_order_relaxed) != want) return false;
        out->index = index;
        out->bit = bv & 0xFFu;
        out->value = bv >> 8;
        return true;
    }

    // The stamp of event `index` in copy `copy`, if its slot still holds the event.
    bool retakeStamp(uint64_t index, uint32_t copy, int64_t* stamp) const {
        const Slot& s = slots[index & kMask];
        const uint32_t want = doneTag(index);
        if (s.tag.load(std::memory_order_acquire) != want) return false;
        const int64_t value = s.stamp[copy].load(std::memory_order_acquire);
        if (s.tag.load(std::memory_order_relaxed) != want) return false;
        *stamp = value;
        return true;
    }

    // Copies up to `capacity` (at least 1) events from *cursor on into out[] and moves *cursor
    // past them and past the events lost before them.
    QueueRead read(uint64_t* cursor, QueuedEvent* out, uint32_t capacity) const {
        QueueRead result{0, 0, 0, 0};
        uint32_t rev = revision.load(std::memory_order_acquire);
        uint64_t c = *cursor;
        uint64_t h = head.load(std::memory_order_acquire);
        if (c > h) c = h;  // a cursor from the future reads from now on
        uint32_t n = 0;
        for (;;) {
            if (h - c > kKept) {
                result.dropped += h - kKept - c;
                c = h - kKept;
            }
            bool lost = false;
            while (n < capacity && c < h) {
                if (!take(c, rev & 1u, &out[n])) {
                    lost = true;
                    break;
                }
                ++n;
                ++c;
            }
            if (lost) {
                // Event c's slot holds a newer event: c is gone, and with it whatever the head
                // now says is overwritten.
                ++result.dropped;
                ++c;
                h = head.load(std::memory_order_acquire);
                continue;
            }
            if (n > 0) {
                result.state = out[n - 1].state;
                break;
            }
            if (c == 0) break;  // nothing ever happened: every bit is 0
            // Nothing new: the state after the cursor is the one its last event left.
            QueuedEvent last;
            if (take(c - 1, rev & 1u, &last)) {
                result.state = last.state;
                break;
            }
            // That event is overwritten too: newer events wait, read them.
            h = head.load(std::memory_order_acquire);
        }
        // A revision published during the read: the copied stamps are taken again from the
        // copy it made current, until a pass saw no newer one. An event whose slot the writer
        // has reached again by then cannot have its new stamp: it goes, and with it the events
        // before it, whose slots the writer reached first; they count as lost.
        for (int round = 0; round < kStampRounds; ++round) {
            const uint32_t now = revision.load(std::memory_order_acquire);
            if (now == rev) break;
            rev = now;
            uint32_t gone = 0;
            for (uint32_t k = 0; k < n; ++k) {
                if (!retakeStamp(out[k].index, rev & 1u, &out[k].stampNanos)) gone = k + 1;
            }
            if (gone > 0) {
                for (uint32_t k = gone; k < n; ++k) out[k - gone] = out[k];
                n -= gone;
                result.dropped += gone;
            }
        }
        result.count = n;
        result.pending = h > c ? h - c : 0;
        *cursor = c;
        return result;
    }

    uint64_t published() const { return head.load(std::memory_order_acquire); }
};

}  // namespace brixinput

#endif
