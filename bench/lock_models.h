// The store's candidate locks side by side, on four pose records each: one mutex for the whole
// store (as the store began), one reader-writer lock for the whole store, a mutex per record,
// and a sequence counter per record (the store's own code, record_seqlock.h). The contention
// benchmarks run the same readers and the same 1 kHz writer on each, to choose the store lock
// by figures.
#ifndef BRIX_BENCH_LOCK_MODELS_H
#define BRIX_BENCH_LOCK_MODELS_H

#include <mutex>
#include <shared_mutex>

#include "brix/BrixCore.h"
#include "store/record_seqlock.h"
#include "store/versioned_record.h"

namespace brixbench {

constexpr int kModelRecords = 4;

struct alignas(64) PaddedPose {
    TrackedDevicePose pose;
};

struct GlobalMutexModel {
    std::mutex lock;
    PaddedPose records[kModelRecords];
    void write(int i, const TrackedDevicePose& pose) {
        std::lock_guard<std::mutex> guard(lock);
        records[i].pose = pose;
    }
    TrackedDevicePose read(int i) {
        std::lock_guard<std::mutex> guard(lock);
        return records[i].pose;
    }
};

struct GlobalRwLockModel {
    std::shared_mutex lock;
    PaddedPose records[kModelRecords];
    void write(int i, const TrackedDevicePose& pose) {
        std::unique_lock<std::shared_mutex> guard(lock);
        records[i].pose = pose;
    }
    TrackedDevicePose read(int i) {
        std::shared_lock<std::shared_mutex> guard(lock);
        return records[i].pose;
    }
};

struct PerRecordMutexModel {
    struct alignas(64) Slot {
        std::mutex lock;
        TrackedDevicePose pose;
    };
    Slot slots[kModelRecords];
    void write(int i, const TrackedDevicePose& pose) {
        std::lock_guard<std::mutex> guard(slots[i].lock);
        slots[i].pose = pose;
    }
    TrackedDevicePose read(int i) {
        std::lock_guard<std::mutex> guard(slots[i].lock);
        return slots[i].pose;
    }
};

struct SeqlockModel {
    brixstore::SequencedRecord<TrackedDevicePose> records[kModelRecords];
    void write(int i, const TrackedDevicePose& pose) {
        brixstore::sequencedWrite(records[i], pose);
    }
    TrackedDevicePose read(int i) { return brixstore::sequencedRead(records[i]); }
};

struct VersionedModel {
    brixstore::VersionedRecord<TrackedDevicePose> records[kModelRecords];
    void write(int i, const TrackedDevicePose& pose) {
        brixstore::versionedWrite(records[i], pose);
    }
    TrackedDevicePose read(int i) { return brixstore::versionedRead(records[i]); }
};

}  // namespace brixbench

#endif
