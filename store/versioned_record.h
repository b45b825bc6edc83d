/*
 * A store record kept in two versions, so that a reader never waits for a writer.
 *
 * Version v of the record lives in slot v % 2, whose tag reads 2v once the version is whole
 * there and is odd while a writer fills it. The writer fills the slot the newest version does
 * not use and then publishes it with one release store of the head (the newest version). A
 * reader copies the slot the head names while its tag reads 2v before and after the copy. A
 * writer stalled inside a write (preempted, or at a lower priority on the same core) holds only
 * the slot of the version after the newest, so readers go on copying the newest whole version.
 * A reader starts again only when two newer versions were published during its copy: each of
 * its rounds is paid for by the writer's progress, never by its stall.
 *
 * Writers of one record take turns on a claim word (the setters may be called from several host
 * threads): a writer waits only for another writer of the same record.
 *
 * Written as a template over the atomic type, so that the model check runs this same code under
 * a verifier of relaxed memory orders (tests/model); the store instantiates it with std::atomic.
 * A zero-filled record (static storage) reads as the all-zero record, version 0.
 *
 * Threads: versionedWrite any thread (writers take turns); versionedRead any thread.
 */
#ifndef BRIX_STORE_VERSIONED_RECORD_H
#define BRIX_STORE_VERSIONED_RECORD_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "store/record_seqlock.h"

namespace brixstore {

template <typename Record, template <class> class Atomic = std::atomic>
struct VersionedRecord {
    static_assert(std::is_trivially_copyable<Record>::value, "records are copied as bytes");
    static_assert(sizeof(Record) % 4 == 0, "records are copied as whole 32-bit words");
    static constexpr size_t kWide = RecordWords<Record>::kWide;

    // A pose and its tag fill one cache line, so a write to one slot never disturbs the
    // readers of the other.
    struct alignas(64) Slot {
        Atomic<uint32_t> tag{0};
        Atomic<uint32_t> tail{0};
        Atomic<WideWord> wide[kWide] = {};
    };

    alignas(64) Atomic<uint32_t> head{0};
    Atomic<uint32_t> claim{0};
    Slot slots[2];
};

// What a writer does while another writer holds the record: found by argument-dependent lookup,
// so that the model check's atomics give the verifier's scheduler the turn instead.
inline void waitForWriter(const std::atomic<uint32_t>&) {
    cpuRelax();
}

// The newest whole version of the record.
template <typename Record, template <class> class Atomic>
Record versionedRead(const VersionedRecord<Record, Atomic>& record) {
    using Versioned = VersionedRecord<Record, Atomic>;
    Record out;
    for (;;) {
        const uint32_t version = record.head.load(std::memory_order_acquire);
        const typename Versioned::Slot& slot = record.slots[version & 1u];
        const uint32_t tag = slot.tag.load(std::memory_order_acquire);
        // Any other tag: the writer has published the version after this one and begun the one
        // after that in this slot (its odd tag is a release store, so the next load of the head
        // sees the newer version).
        if (tag != 2u * version) continue;
        loadRecordWords(slot.wide, slot.tail, &out);
        // A word of a newer write, loaded with acquire, brings that write's odd tag with it.
        if (slot.tag.load(std::memory_order_relaxed) == tag) return out;
    }
}

// Publishes `value` as the next version.
template <typename Record, template <class> class Atomic>
void versionedWrite(VersionedRecord<Record, Atomic>& record, const Record& value) {
    using Versioned = VersionedRecord<Record, Atomic>;
    for (;;) {
        uint32_t expected = 0;
        if (record.claim.compare_exchange_strong(expected, 1u, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
            break;
        }
        waitForWriter(record.claim);
    }
    const uint32_t version = record.head.load(std::memory_order_relaxed) + 1u;
    typename Versioned::Slot& slot = record.slots[version & 1u];
    // Release: a reader that meets this odd tag then loads a head at least as new as the one
    // before this version (see versionedRead).
    slot.tag.store(2u * version - 1u, std::memory_order_release);
    storeRecordWords(slot.wide, slot.tail, value);
    slot.tag.store(2u * version, std::memory_order_release);
    record.head.store(version, std::memory_order_release);
    record.claim.store(0u, std::memory_order_release);
}

}  // namespace brixstore

#endif
