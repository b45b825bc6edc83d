#include "store/store.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/export_alias.h"
#include "store/versioned_record.h"

namespace {

using brixstore::versionedRead;
using brixstore::VersionedRecord;
using brixstore::versionedWrite;

// Every record keeps two versions (versioned_record.h): queries never wait for one another or
// for a writer, whatever record they read, and never see a record half written. Zero
// at load, never cleared again: disconnection only masks them.
VersionedRecord<TrackedDevicePose> hmdTrackedDevicePose;
VersionedRecord<TrackedDevicePose> baseStationTrackedDevicePose;
VersionedRecord<BrixVector3> HMD_TRACKING_CENTER_POS;
// A level is one 32-bit value: an atomic word is already read and written whole.
std::atomic<int32_t> hmdBattery{0};
std::atomic<int32_t> baseStationBattery{0};
// The answers for device types without a record of their own are the all-zero records. They
// are not kept as named records: exported, "pos" would be mistaken for the position field and
// "cos" would stand in for the maths library's cos.

// One controller's records (leftControllerTrackedDevicePose, leftControllerMachining...,
// leftControllerState, leftControllerBattery and their right twins), with the working copy of
// its predicted record that a lock holder advances (see storeUnlock).
struct ControllerRecords {
    VersionedRecord<TrackedDevicePose> trackedDevicePose;
    VersionedRecord<TrackedDevicePose> machiningTrackedDevicePose;
    VersionedRecord<ControllerState> state;
    std::atomic<int32_t> battery{0};
    TrackedDevicePose machiningWorking;
    bool machiningHandedOut;
};
ControllerRecords controllers[kSideCount];

ControllerRecords& recordsOf(Side side) {
    return controllers[sideIndex(side)];
}

std::atomic<int32_t> connectedFlag{0};

// The store lock: held by the prediction thread for one side's whole step. The step advances
// a working copy of the predicted record in place; storeUnlock publishes the copy whole, so a
// query sees the predicted record as it was before the step or after it, never in between.
// The lock serialises such steps with one another; the setters and the queries never take it.
std::mutex storeMutex;

// What a query of a device type reads; null where the answer is zeros. The one place that
// picks records by device type: a table indexed by it, so that a query costs one range test.
struct DeviceRecords {
    const VersionedRecord<TrackedDevicePose>* pose;
    const VersionedRecord<ControllerState>* state;
    const std::atomic<int32_t>* level;
};

// The pose queries answer a controller's predicted record, never the published one.
constexpr DeviceRecords controllerRecords(Side side) {
    return {&controllers[sideIndex(side)].machiningTrackedDevicePose,
            &controllers[sideIndex(side)].state, &controllers[sideIndex(side)].battery};
}

constexpr DeviceRecords kDeviceRecords[] = {
    {&hmdTrackedDevicePose, nullptr, &hmdBattery},
    controllerRecords(Side::Left),
    controllerRecords(Side::Right),
    {&baseStationTrackedDevicePose, nullptr, &baseStationBattery},
};
static_assert(DEVICE_TYPE_HMD == 0 && DEVICE_TYPE_BASE_STATION == 3 &&
                  sideDeviceType(Side::Left) == 1 && sideDeviceType(Side::Right) == 2,
              "the table is in DeviceType order");

DeviceRecords recordsOfDeviceType(DeviceType deviceType) {
    // Unsigned, so that a negative type falls outside as well.
    const auto index = static_cast<uint32_t>(deviceType);
    if (index >= sizeof kDeviceRecords / sizeof kDeviceRecords[0])
        return {nullptr, nullptr, nullptr};
    return kDeviceRecords[index];
}

// The gated queries and the raw accessors share these.
TrackedDevicePose readPose(DeviceType deviceType) {
    const VersionedRecord<TrackedDevicePose>* record = recordsOfDeviceType(deviceType).pose;
    return record == nullptr ? TrackedDevicePose{} : versionedRead(*record);
}

ControllerState readState(DeviceType deviceType) {
    const VersionedRecord<ControllerState>* record = recordsOfDeviceType(deviceType).state;
    return record == nullptr ? ControllerState{} : versionedRead(*record);
}

int32_t readLevel(DeviceType deviceType) {
    const std::atomic<int32_t>* level = recordsOfDeviceType(deviceType).level;
    return level == nullptr ? 0 : level->load(std::memory_order_relaxed);
}

}  // namespace

extern "C" {

TrackedDevicePose getRawPoseByDeviceType(DeviceType deviceType) {
    return readPose(deviceType);
}

ControllerState getRawControllerStatesByDeviceType(DeviceType deviceType) {
    return readState(deviceType);
}

int32_t getRawElectricityByDeviceType(DeviceType deviceType) {
    return readLevel(deviceType);
}

BRIX_HIDDEN TrackedDevicePose brix_GetPoseByDeviceType(DeviceType deviceType) {
    if (connectedFlag.load(std::memory_order_acquire) == 0) return TrackedDevicePose{};
    return readPose(deviceType);
}

BRIX_HIDDEN ControllerState brix_GetControllerStatesByDeviceType(DeviceType deviceType) {
    if (connectedFlag.load(std::memory_order_acquire) == 0) return ControllerState{};
    return readState(deviceType);
}

BRIX_HIDDEN int32_t brix_GetElectricityByDeviceType(DeviceType deviceType) {
    if (connectedFlag.load(std::memory_order_acquire) == 0) return 0;
    return readLevel(deviceType);
}

BRIX_HIDDEN void brix_SetHmdTrackingCenter(float x, float y, float z) {
    brix_setHmdTrackingCenter(x, y, z);
}

BRIX_HIDDEN void brix_setHmdTrackedDevicePose(TrackedDevicePose pose) {
    versionedWrite(hmdTrackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setLeftControllerTrackedDevicePose(TrackedDevicePose pose) {
    versionedWrite(recordsOf(Side::Left).trackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setRightControllerTrackedDevicePose(TrackedDevicePose pose) {
    versionedWrite(recordsOf(Side::Right).trackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setBaseStationTrackedDevicePose(TrackedDevicePose pose) {
    versionedWrite(baseStationTrackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setLeftControllerState(ControllerState state) {
    versionedWrite(recordsOf(Side::Left).state, state);
}
BRIX_HIDDEN void brix_setRightControllerState(ControllerState state) {
    versionedWrite(recordsOf(Side::Right).state, state);
}
BRIX_HIDDEN void brix_setHmdBattery(int32_t level) {
    hmdBattery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setLeftControllerBattery(int32_t level) {
    recordsOf(Side::Left).battery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setRightControllerBattery(int32_t level) {
    recordsOf(Side::Right).battery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setBaseStationBattery(int32_t level) {
    baseStationBattery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setHmdTrackingCenter(float x, float y, float z) {
    // The head decoder subtracts the centre from every head pose: one component that is not a
    // finite number would publish every later pose as NaN. Such a centre is not taken; the
    // previous one stays. Every way of setting the centre ends here.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    versionedWrite(HMD_TRACKING_CENTER_POS, BrixVector3{x, y, z});
}

BRIX_EXPORT_ALIAS(GetPoseByDeviceType);
BRIX_EXPORT_ALIAS(GetControllerStatesByDeviceType);
BRIX_EXPORT_ALIAS(GetElectricityByDeviceType);
BRIX_EXPORT_ALIAS(SetHmdTrackingCenter);
BRIX_EXPORT_ALIAS(setHmdTrackedDevicePose);
BRIX_EXPORT_ALIAS(setLeftControllerTrackedDevicePose);
BRIX_EXPORT_ALIAS(setRightControllerTrackedDevicePose);
BRIX_EXPORT_ALIAS(setBaseStationTrackedDevicePose);
BRIX_EXPORT_ALIAS(setLeftControllerState);
BRIX_EXPORT_ALIAS(setRightControllerState);
BRIX_EXPORT_ALIAS(setHmdBattery);
BRIX_EXPORT_ALIAS(setLeftControllerBattery);
BRIX_EXPORT_ALIAS(setRightControllerBattery);
BRIX_EXPORT_ALIAS(setBaseStationBattery);
BRIX_EXPORT_ALIAS(setHmdTrackingCenter);

BrixVector3 getHmdTrackingCenter(void) {
    return versionedRead(HMD_TRACKING_CENTER_POS);
}

void setConnectedFlag(int32_t value) {
    connectedFlag.store(value, std::memory_order_release);
}
int32_t getConnectedFlag(void) {
    return connectedFlag.load(std::memory_order_acquire);
}

void storeLock(void) {
    storeMutex.lock();
}

void storeUnlock(void) {
    for (ControllerRecords& records : controllers) {
        if (!records.machiningHandedOut) continue;
        versionedWrite(records.machiningTrackedDevicePose, records.machiningWorking);
        records.machiningHandedOut = false;
    }
    storeMutex.unlock();
}

TrackedDevicePose publishedControllerPose_locked(Side side) {
    return versionedRead(recordsOf(side).trackedDevicePose);
}

TrackedDevicePose* machiningControllerPose_locked(Side side) {
    // Only a lock holder writes the predicted records, so the working copy always equals the
    // published one when the lock is taken.
    ControllerRecords& records = recordsOf(side);
    records.machiningHandedOut = true;
    return &records.machiningWorking;
}

}  // extern "C"
