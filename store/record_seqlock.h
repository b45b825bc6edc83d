/*
 * A store record behind a sequence counter of its own.
 *
 * Readers copy the record without writing any shared memory, so readers of the same record or
 * of different records never serialise on one another; a reader that overlapped a write sees
 * the counter move and copies again, so it only ever returns a record that was written whole.
 * A writer claims the record by turning the counter odd (compare-and-swap, so concurrent
 * writers of one record take turns), stores the words and turns the counter even again.
 *
 * Every word is an atomic value, so the copies are free of data races under the C++ memory
 * model (and so under ThreadSanitizer). The words are stored with release and loaded with
 * acquire ordering: a reader that saw any word of a newer write is then bound to see that
 * write's odd counter in its closing check. On x86 these are plain moves.
 *
 * Words are 64 bits wide on 64-bit targets (a 32-bit tail word for records whose size is an odd
 * number of 32-bit words) and 32 bits on 32-bit targets, where 64-bit atomics cost a locked
 * instruction pair.
 *
 * Used by the pose-at-time query's fit cache (pose_query.cpp, with the single attempts, which
 * never wait) and by the lock comparison of the benchmarks, whose reader waits while a write is
 * in progress: the library's readers never do. Any thread. (The store's records and the pose
 * history keep versions instead: versioned_record.h, versioned_ring.h.)
 */
#ifndef BRIX_STORE_RECORD_SEQLOCK_H
#define BRIX_STORE_RECORD_SEQLOCK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace brixstore {

#if UINTPTR_MAX > 0xFFFFFFFFu
using WideWord = uint64_t;
#else
using WideWord = uint32_t;
#endif

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

// A record's words: kWide wide words, then a 32-bit tail word when the size calls for one.
template <typename Record>
struct RecordWords {
    static constexpr size_t kWide =
        sizeof(Record) / sizeof(WideWord);  // NOLINT(bugprone-sizeof-expression)
    static constexpr bool kHasTail = sizeof(Record) % sizeof(WideWord) != 0;
    static constexpr size_t kTailOffset = kWide * sizeof(WideWord);
};

// Loads a record's words with acquire ordering straight into the result: copying them into a
// word array first and then the array into the result as a whole stalls on store forwarding.
// Atomics of any kind with load(order) (the model checks' too).
template <typename Record, typename WideAtomic, typename TailAtomic>
void loadRecordWords(const WideAtomic* wide, const TailAtomic& tail, Record* out) {
    using Words = RecordWords<Record>;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
#pragma GCC unroll 16
    for (size_t i = 0; i < Words::kWide; ++i) {
        const WideWord word = wide[i].load(std::memory_order_acquire);
        std::memcpy(bytes + i * sizeof(WideWord), &word, sizeof word);
    }
    if (Words::kHasTail) {
        const uint32_t word = tail.load(std::memory_order_acquire);
        std::memcpy(bytes + Words::kTailOffset, &word, sizeof word);
    }
}

// Stores a record's words with release ordering.
template <typename Record, typename WideAtomic, typename TailAtomic>
void storeRecordWords(WideAtomic* wide, TailAtomic& tail, const Record& value) {
    using Words = RecordWords<Record>;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
#pragma GCC unroll 16
    for (size_t i = 0; i < Words::kWide; ++i) {
        WideWord word;
        std::memcpy(&word, bytes + i * sizeof(WideWord), sizeof word);
        wide[i].store(word, std::memory_order_release);
    }
    if (Words::kHasTail) {
        uint32_t word;
        std::memcpy(&word, bytes + Words::kTailOffset, sizeof word);
        tail.store(word, std::memory_order_release);
    }
}

// A pose fills exactly one cache line (counter, tail word, seven wide words), so a write to one
// record never disturbs the readers of another.
template <typename Record>
struct alignas(64) SequencedRecord {
    static_assert(std::is_trivially_copyable<Record>::value, "records are copied as bytes");
    static_assert(sizeof(Record) % 4 == 0, "records are copied as whole 32-bit words");
    // Whole wide words; a remainder of four bytes goes into the tail word.
    static constexpr size_t kWide = RecordWords<Record>::kWide;

    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> tail{0};
    std::atomic<WideWord> wide[kWide] = {};
};

// One attempt at a copy, for a reader that must not wait (the pose query's fit cache): false
// when the record was being written or changed during the copy.
template <typename Record>
bool sequencedTryRead(const SequencedRecord<Record>& record, Record* out) {
    const uint32_t before = record.sequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0) return false;
    loadRecordWords(record.wide, record.tail, out);
    return record.sequence.load(std::memory_order_relaxed) == before;
}

// Copies the record, trying again while a write overlaps the copy: it waits as long as a
// stalled writer does, so it serves only the benchmarks' comparison of lock designs.
template <typename Record>
Record sequencedRead(const SequencedRecord<Record>& record) {
    Record out;
    while (!sequencedTryRead(record, &out)) cpuRelax();
    return out;
}

// Stores the words of a record whose counter the caller has turned odd, then turns it even.
template <typename Record>
void sequencedStoreClaimed(SequencedRecord<Record>& record, const Record& value,
                           uint32_t sequence) {
    storeRecordWords(record.wide, record.tail, value);
    record.sequence.store(sequence + 2u, std::memory_order_release);
}

template <typename Record>
void sequencedWrite(SequencedRecord<Record>& record, const Record& value) {
    uint32_t sequence = record.sequence.load(std::memory_order_relaxed);
    for (;;) {
        if ((sequence & 1u) == 0 &&
            record.sequence.compare_exchange_weak(
                sequence, sequence + 1u, std::memory_order_acquire, std::memory_order_relaxed)) {
            break;
        }
        cpuRelax();
        sequence = record.sequence.load(std::memory_order_relaxed);
    }
    sequencedStoreClaimed(record, value, sequence);
}

// One attempt at sequencedWrite: false, having written nothing, when another writer holds the
// record (the fit cache: a query never waits for another's store, it only skips its own).
template <typename Record>
bool sequencedTryWrite(SequencedRecord<Record>& record, const Record& value) {
    uint32_t sequence = record.sequence.load(std::memory_order_relaxed);
    if ((sequence & 1u) != 0 ||
        !record.sequence.compare_exchange_strong(sequence, sequence + 1u, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
        return false;
    }
    sequencedStoreClaimed(record, value, sequence);
    return true;
}

// For a record with one writer thread only: the counter is turned odd by a
// plain store instead of a compare-and-swap. The words' release stores still order that store
// before them, so a reader that sees any new word then sees the odd counter.
template <typename Record>
void sequencedWriteExclusive(SequencedRecord<Record>& record, const Record& value) {
    const uint32_t sequence = record.sequence.load(std::memory_order_relaxed);
    record.sequence.store(sequence + 1u, std::memory_order_relaxed);
    sequencedStoreClaimed(record, value, sequence);
}

}  // namespace brixstore

#endif
