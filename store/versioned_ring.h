/*
 * A ring of records in versions, with one writer and readers that never wait: the pose
 * history's storage (pose_history.cpp), and the model that tests/model checks under every
 * interleaving.
 *
 * Each cell holds two versions of its record, each behind a tag: the number of the state that
 * made it (times two), odd while it is being written. A state is one value of the head word
 * (the record count and the state's number). The writer stages the new records of the next
 * state into the version of their cells that the newest published state does not use, then
 * publishes that state with one release store of the head word. A reader takes the head word
 * and reads, in each cell, the newest version made at or before its state. The writer reuses
 * a version only once a newer state no longer needs it, so the newest state's versions never
 * change while it is the newest: a reader of it finishes without waiting, whatever the writer
 * does meanwhile. A reader whose state the writer has moved past finds the version it needs
 * reused, and starts again from the newest state.
 *
 * Why a reader cannot take a stale version: the writer reuses a cell's version X only after it
 * wrote the cell's other version Y for a later state, and a release fence precedes every tag
 * store. A reader that sees any value of X's tag made after its state is then bound to see Y's
 * new tag in its closing check of Y; so it either takes the version its state has or fails.
 *
 * The atomics come from a policy (StdAtomics here; the model's own in tests/model), so the model
 * checks this very code. Any thread reads; one thread writes.
 */
#ifndef BRIX_STORE_VERSIONED_RING_H
#define BRIX_STORE_VERSIONED_RING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace brixstore {

struct StdAtomics {
    template <typename T>
    using Atomic = std::atomic<T>;
    template <typename T>
    static T loadAcquire(const Atomic<T>& a) {
        return a.load(std::memory_order_acquire);
    }
    template <typename T>
    static T loadRelaxed(const Atomic<T>& a) {
        return a.load(std::memory_order_relaxed);
    }
    template <typename T>
    static void storeRelease(Atomic<T>& a, T value) {
        a.store(value, std::memory_order_release);
    }
    template <typename T>
    static void storeRelaxed(Atomic<T>& a, T value) {
        a.store(value, std::memory_order_relaxed);
    }
    static void fenceAcquire() { std::atomic_thread_fence(std::memory_order_acquire); }
    static void fenceRelease() { std::atomic_thread_fence(std::memory_order_release); }
};

// A state of the ring as a reader took it.
struct RingState {
    uint32_t count;
    uint32_t number;
};

inline uint32_t stateTag(uint32_t number) {
    return number << 1;
}

// Tags count modulo 2^32: a version is older than a state when its tag is at most the state's.
inline bool usableAt(uint32_t tag, uint32_t stateTagValue) {
    return (tag & 1u) == 0 && static_cast<int32_t>(stateTagValue - tag) >= 0;
}

// One record in two versions. The writer's own bookkeeping sits beside the shared words and is
// touched by the writer only.
template <typename Record, typename Word, typename Ops>
struct VersionedCell {
    static_assert(std::is_trivially_copyable<Record>::value, "records are copied as bytes");
    static_assert(sizeof(Record) % sizeof(Word) == 0, "records are whole words");
    static constexpr size_t kWords = sizeof(Record) / sizeof(Word);

    typename Ops::template Atomic<uint32_t> tags[2];
    typename Ops::template Atomic<Word> words[2][kWords];
    // Writer only: the version the newest staged state uses, and that state's serial (the
    // writer's count of states, which does not wrap as the tags do).
    uint8_t live;
    uint64_t stagedAt;

    // The reader's copy of the first `wordCount` words of the version its state has: false when
    // the writer has reused it (or both versions) since that state.
    bool read(uint32_t stateTagValue, Record* out, size_t wordCount) const {
        const uint32_t a = Ops::loadAcquire(tags[0]);
        const uint32_t b = Ops::loadAcquire(tags[1]);
        const bool useA = usableAt(a, stateTagValue);
        const bool useB = usableAt(b, stateTagValue);
        if (!useA && !useB) return false;
        const int which = useA && (!useB || static_cast<int32_t>(a - b) > 0) ? 0 : 1;
        const uint32_t tag = which == 0 ? a : b;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
        const auto& version = words[which];
#pragma GCC unroll 16
        for (size_t i = 0; i < wordCount; ++i) {
            const Word word = Ops::loadRelaxed(version[i]);
            std::memcpy(bytes + i * sizeof(Word), &word, sizeof word);
        }
        Ops::fenceAcquire();
        return Ops::loadRelaxed(tags[which]) == tag;
    }

    // The writer's own copy of its newest version.
    void readOwn(Record* out) const {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
        const auto& version = words[live];
#pragma GCC unroll 16
        for (size_t i = 0; i < kWords; ++i) {
            const Word word = Ops::loadRelaxed(version[i]);
            std::memcpy(bytes + i * sizeof(Word), &word, sizeof word);
        }
    }

    // Writes the record as the version of the state with this serial (not yet published).
    // Staged twice for one state, it goes into the same version.
    void stage(uint64_t serial, const Record& value) {
        if (stagedAt != serial) {
            live = static_cast<uint8_t>(1u - live);
            stagedAt = serial;
        }
        const uint32_t tag = stateTag(static_cast<uint32_t>(serial));
        auto& versionTag = tags[live];
        auto& version = words[live];
        // The first fence lets a reader that sees the odd tag see every earlier write as well
        // (the closing check above relies on it); the second keeps the words after the odd tag.
        Ops::fenceRelease();
        Ops::storeRelaxed(versionTag, tag | 1u);
        Ops::fenceRelease();
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
#pragma GCC unroll 16
        for (size_t i = 0; i < kWords; ++i) {
            Word word;
            std::memcpy(&word, bytes + i * sizeof(Word), sizeof word);
            Ops::storeRelaxed(version[i], word);
        }
        Ops::storeRelease(versionTag, tag);
    }
};

// Capacity records by ordinal (modulo 2^32; a power of two, so that ordinal % Capacity stays
// continuous across the wrap), each in two versions, and the head word.
template <typename Record, typename Word, uint32_t Capacity, typename Ops>
struct VersionedRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");
    using Cell = VersionedCell<Record, Word, Ops>;

    typename Ops::template Atomic<uint64_t> head;
    Cell cells[Capacity];
    // Writer only: the serial of the state being staged less 1 (0 is the empty ring's state, so
    // that a ring all zeros is ready).
    uint64_t published;

    // The newest published state (acquire: its versions are then readable).
    RingState state() const {
        const uint64_t word = Ops::loadAcquire(head);
        return RingState{static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word)};
    }

    static bool holds(const RingState& s, uint32_t ordinal) {
        const uint32_t back = s.count - 1u - ordinal;
        return back < (s.count < Capacity ? s.count : Capacity);
    }

    // Record `ordinal` of state s (which holds it), its first wordCount words: false when the
    // writer has moved past s so far that the version is gone.
    bool read(const RingState& s, uint32_t ordinal, Record* out,
              size_t wordCount = Cell::kWords) const {
        return cells[ordinal % Capacity].read(stateTag(s.number), out, wordCount);
    }

    // Writer: the serial of the state being staged; its number is the low 32 bits.
    uint64_t staging() const { return published + 1u; }
    void stage(uint32_t ordinal, const Record& value) {
        cells[ordinal % Capacity].stage(staging(), value);
    }
    void readOwn(uint32_t ordinal, Record* out) const { cells[ordinal % Capacity].readOwn(out); }
    // Publishes the staged state with `count` records.
    void publish(uint32_t count) {
        ++published;
        Ops::storeRelease(head,
                          (static_cast<uint64_t>(count) << 32) | static_cast<uint32_t>(published));
    }
};

}  // namespace brixstore

#endif
