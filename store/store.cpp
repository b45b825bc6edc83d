#include "store/store.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/export_alias.h"
#include "store/record_seqlock.h"

namespace {

using brixstore::sequencedRead;
using brixstore::SequencedRecord;
using brixstore::sequencedWrite;

// Every record sits behind a sequence counter of its own (record_seqlock.h): queries never
// wait for one another, whatever record they read, and never see a record half written. Zero
// at load, never cleared again: disconnection only masks them.
SequencedRecord<TrackedDevicePose> hmdTrackedDevicePose;
SequencedRecord<TrackedDevicePose> leftControllerTrackedDevicePose;
SequencedRecord<TrackedDevicePose> rightControllerTrackedDevicePose;
SequencedRecord<TrackedDevicePose> baseStationTrackedDevicePose;
SequencedRecord<TrackedDevicePose> leftControllerMachiningTrackedDevicePose;
SequencedRecord<TrackedDevicePose> rightControllerMachiningTrackedDevicePose;
SequencedRecord<ControllerState> leftControllerState;
SequencedRecord<ControllerState> rightControllerState;
SequencedRecord<BrixVector3> HMD_TRACKING_CENTER_POS;
// A level is one 32-bit value: an atomic word is already read and written whole.
std::atomic<int32_t> hmdBattery{0};
std::atomic<int32_t> leftControllerBattery{0};
std::atomic<int32_t> rightControllerBattery{0};
std::atomic<int32_t> baseStationBattery{0};
// The answers for device types without a record of their own are the all-zero records. They
// are not kept as named records: exported, "pos" would be mistaken for the position field and
// "cos" would stand in for the maths library's cos.

std::atomic<int32_t> connectedFlag{0};

// The store lock: held by the prediction thread for one side's whole step. The step advances
// a working copy of the predicted record in place; storeUnlock publishes the copy whole, so a
// query sees the predicted record as it was before the step or after it, never in between.
// The lock serialises such steps with one another; the setters and the queries never take it.
std::mutex storeMutex;
TrackedDevicePose machiningWorking[2];
bool machiningHandedOut[2];

SequencedRecord<TrackedDevicePose>& machiningRecord(int32_t side) {
    return side == STORE_SIDE_LEFT ? leftControllerMachiningTrackedDevicePose
                                   : rightControllerMachiningTrackedDevicePose;
}

int32_t sideIndex(int32_t side) {
    return side == STORE_SIDE_LEFT ? 0 : 1;
}

const SequencedRecord<TrackedDevicePose>* poseRecord(DeviceType deviceType) {
    switch (deviceType) {
        case DEVICE_TYPE_HMD:
            return &hmdTrackedDevicePose;
        case DEVICE_TYPE_LEFT_CONTROLLER:
            return &leftControllerMachiningTrackedDevicePose;
        case DEVICE_TYPE_RIGHT_CONTROLLER:
            return &rightControllerMachiningTrackedDevicePose;
        case DEVICE_TYPE_BASE_STATION:
            return &baseStationTrackedDevicePose;
        default:
            return nullptr;
    }
}

const SequencedRecord<ControllerState>* stateRecord(DeviceType deviceType) {
    switch (deviceType) {
        case DEVICE_TYPE_LEFT_CONTROLLER:
            return &leftControllerState;
        case DEVICE_TYPE_RIGHT_CONTROLLER:
            return &rightControllerState;
        default:
            return nullptr;
    }
}

const std::atomic<int32_t>* levelRecord(DeviceType deviceType) {
    switch (deviceType) {
        case DEVICE_TYPE_HMD:
            return &hmdBattery;
        case DEVICE_TYPE_LEFT_CONTROLLER:
            return &leftControllerBattery;
        case DEVICE_TYPE_RIGHT_CONTROLLER:
            return &rightControllerBattery;
        case DEVICE_TYPE_BASE_STATION:
            return &baseStationBattery;
        default:
            return nullptr;
    }
}

// The gated queries and the raw accessors share these.
TrackedDevicePose readPose(DeviceType deviceType) {
    const SequencedRecord<TrackedDevicePose>* record = poseRecord(deviceType);
    return record == nullptr ? TrackedDevicePose{} : sequencedRead(*record);
}

ControllerState readState(DeviceType deviceType) {
    const SequencedRecord<ControllerState>* record = stateRecord(deviceType);
    return record == nullptr ? ControllerState{} : sequencedRead(*record);
}

int32_t readLevel(DeviceType deviceType) {
    const std::atomic<int32_t>* level = levelRecord(deviceType);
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
    sequencedWrite(hmdTrackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setLeftControllerTrackedDevicePose(TrackedDevicePose pose) {
    sequencedWrite(leftControllerTrackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setRightControllerTrackedDevicePose(TrackedDevicePose pose) {
    sequencedWrite(rightControllerTrackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setBaseStationTrackedDevicePose(TrackedDevicePose pose) {
    sequencedWrite(baseStationTrackedDevicePose, pose);
}
BRIX_HIDDEN void brix_setLeftControllerState(ControllerState state) {
    sequencedWrite(leftControllerState, state);
}
BRIX_HIDDEN void brix_setRightControllerState(ControllerState state) {
    sequencedWrite(rightControllerState, state);
}
BRIX_HIDDEN void brix_setHmdBattery(int32_t level) {
    hmdBattery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setLeftControllerBattery(int32_t level) {
    leftControllerBattery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setRightControllerBattery(int32_t level) {
    rightControllerBattery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setBaseStationBattery(int32_t level) {
    baseStationBattery.store(level, std::memory_order_relaxed);
}
BRIX_HIDDEN void brix_setHmdTrackingCenter(float x, float y, float z) {
    // The head decoder subtracts the centre from every head pose: one component that is not a
    // finite number would publish every later pose as NaN. Such a centre is not taken; the
    // previous one stays. Every way of setting the centre ends here.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    sequencedWrite(HMD_TRACKING_CENTER_POS, BrixVector3{x, y, z});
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
    return sequencedRead(HMD_TRACKING_CENTER_POS);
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
    for (int32_t side = STORE_SIDE_LEFT; side <= STORE_SIDE_RIGHT; ++side) {
        const int32_t i = sideIndex(side);
        if (!machiningHandedOut[i]) continue;
        sequencedWrite(machiningRecord(side), machiningWorking[i]);
        machiningHandedOut[i] = false;
    }
    storeMutex.unlock();
}

TrackedDevicePose publishedControllerPose_locked(int32_t side) {
    return sequencedRead(side == STORE_SIDE_LEFT ? leftControllerTrackedDevicePose
                                                 : rightControllerTrackedDevicePose);
}

TrackedDevicePose* machiningControllerPose_locked(int32_t side) {
    // Only a lock holder writes the predicted records, so the working copy always equals the
    // published one when the lock is taken.
    const int32_t i = sideIndex(side);
    machiningHandedOut[i] = true;
    return &machiningWorking[i];
}

}  // extern "C"
