// The store's records: several writers of one record take turns, a writer stalled inside a write
// holds no query up, a side step under the store lock is seen whole, and the predicted record
// handed out under the lock carries the last published predicted record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "brix/BrixCore.h"
#include "support/jni_entries.h"
#include "store/pose_fields.h"
#include "store/store.h"
#include "store/versioned_record.h"

namespace {

constexpr int kRounds = 20000;
constexpr int kWriterRounds = 200000;

TrackedDevicePose filledPose(float v) {
    TrackedDevicePose p{};
    p.pos = {v, v, v};
    p.rot = {v, v, v, v};
    p.vecVelocity = {v, v, v};
    p.vecAngularVelocity = {v, v, v};
    p.status = static_cast<int32_t>(v);
    p.bDeviceIsConnected = true;
    return p;
}

// Every float field equal to the status: a record assembled from two writes is not.
bool wholePose(const TrackedDevicePose& p) {
    const float v = static_cast<float>(p.status);
    float fields[POSE_FLOAT_FIELDS];
    poseFloatFields(&p, fields);
    for (float f : fields) {
        if (f != v) return false;
    }
    return p.status == 0 ? !p.bDeviceIsConnected : p.bDeviceIsConnected;
}

bool wholeCentre(const BrixVector3& c) {
    return c.x == c.y && c.y == c.z;
}

// A writer preempted inside a write, for good (a render thread at a higher priority on its
// core): the stores a write makes before its second word, and no more. A query must answer the
// newest whole record at once, where a copy that waited for the write to end would never return
// (the test's time limit).
TEST(StoreSequence, AWriterStalledInsideAWriteHoldsNoQueryUp) {
    brixstore::VersionedRecord<TrackedDevicePose> record;
    brixstore::versionedWrite(record, filledPose(1.0f));
    brixstore::versionedWrite(record, filledPose(2.0f));
    uint32_t free = 0;
    ASSERT_TRUE(record.claim.compare_exchange_strong(free, 1u));
    const uint32_t next = record.head.load() + 1u;
    auto& slot = record.slots[next & 1u];
    slot.tag.store(2u * next - 1u);
    slot.wide[0].store(~brixstore::WideWord{0});
    const TrackedDevicePose got = brixstore::versionedRead(record);
    EXPECT_TRUE(wholePose(got));
    EXPECT_EQ(got.status, 2);
}

// Two host threads set the head tracking centre (and two publish the head pose) at once, as
// Java threads may; a third reads all along. Neither the reader nor the final record may mix
// the two writers' words.
TEST(StoreSequence, ConcurrentWritersOfOneRecordTakeTurns) {
    brixtest::setConnectedStatus(2);
    std::atomic<int> running{2};
    std::atomic<int> ready{0};
    auto writer = [&](float base) {
        // Both writers start together, so that their writes overlap.
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int i = 0; i < kWriterRounds; ++i) {
            const float v = base + static_cast<float>(i % 7);
            SetHmdTrackingCenter(v, v, v);
            setHmdTrackedDevicePose(filledPose(v));
        }
        running.fetch_sub(1);
    };
    std::thread first(writer, 100.0f);
    std::thread second(writer, 200.0f);

    int torn = 0;
    for (int reads = 0; running.load() > 0 && reads < 100 * kWriterRounds; ++reads) {
        if (!wholeCentre(getHmdTrackingCenter())) ++torn;
        if (!wholePose(GetPoseByDeviceType(DEVICE_TYPE_HMD))) ++torn;
    }
    first.join();
    second.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(wholeCentre(getHmdTrackingCenter()));
    EXPECT_TRUE(wholePose(GetPoseByDeviceType(DEVICE_TYPE_HMD)));
}

class StoreSideStep : public ::testing::TestWithParam<Side> {};

// A side step moves the predicted record through states that look valid on their own; a query
// must see the record as it was before a step or after it, never one of the states between.
TEST_P(StoreSideStep, QueriesSeeTheStepWhole) {
    const Side side = GetParam();
    const DeviceType device =
        side == Side::Left ? DEVICE_TYPE_LEFT_CONTROLLER : DEVICE_TYPE_RIGHT_CONTROLLER;
    brixtest::setConnectedStatus(2);
    std::atomic<bool> done{false};
    std::thread stepper([&] {
        for (int i = 1; i <= kRounds; ++i) {
            storeLock();
            TrackedDevicePose* predicted = machiningControllerPose_locked(side);
            // Intermediate states: negative statuses, whole in themselves.
            *predicted = filledPose(-1.0f);
            *predicted = filledPose(-2.0f);
            *predicted = filledPose(static_cast<float>(i));
            storeUnlock();
        }
        done.store(true);
    });

    int between = 0;
    int torn = 0;
    int last = 0;
    int backwards = 0;
    for (int reads = 0; !done.load() && reads < 100 * kRounds; ++reads) {
        const TrackedDevicePose p = GetPoseByDeviceType(device);
        if (!wholePose(p)) ++torn;
        if (p.status < 0) ++between;
        if (p.status < last) ++backwards;
        last = p.status;
    }
    stepper.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(between, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(GetPoseByDeviceType(device).status, kRounds);
}

// The record handed out under the lock is the predicted record as last published, so a step
// that changes one field keeps all the others.
TEST_P(StoreSideStep, StepStartsFromTheLastPredictedRecord) {
    const Side side = GetParam();
    const Side other = side == Side::Left ? Side::Right : Side::Left;
    const DeviceType device =
        side == Side::Left ? DEVICE_TYPE_LEFT_CONTROLLER : DEVICE_TYPE_RIGHT_CONTROLLER;
    brixtest::setConnectedStatus(2);

    storeLock();
    *machiningControllerPose_locked(side) = filledPose(5.0f);
    *machiningControllerPose_locked(other) = filledPose(9.0f);
    storeUnlock();

    storeLock();
    TrackedDevicePose* predicted = machiningControllerPose_locked(side);
    EXPECT_EQ(predicted->status, 5);
    predicted->pos.x += 1.0f;
    storeUnlock();

    const TrackedDevicePose seen = GetPoseByDeviceType(device);
    EXPECT_EQ(seen.pos.x, 6.0f);
    EXPECT_EQ(seen.pos.y, 5.0f);
    EXPECT_EQ(seen.pos.z, 5.0f);
    EXPECT_EQ(seen.rot.w, 5.0f);
    EXPECT_EQ(seen.vecAngularVelocity.z, 5.0f);
    EXPECT_EQ(seen.status, 5);
    EXPECT_TRUE(seen.bDeviceIsConnected);
    // The other side's record was not handed out this time and stays as it was.
    EXPECT_EQ(getRawPoseByDeviceType(other == Side::Left ? DEVICE_TYPE_LEFT_CONTROLLER
                                                         : DEVICE_TYPE_RIGHT_CONTROLLER)
                  .status,
              9);
}

std::string sideName(const ::testing::TestParamInfo<Side>& param) {
    return param.param == Side::Left ? "Left" : "Right";
}

INSTANTIATE_TEST_SUITE_P(Sides, StoreSideStep, ::testing::Values(Side::Left, Side::Right),
                         sideName);

}  // namespace
