#include "store.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex storeMutex;

// All records zero at load, never cleared again: disconnection only masks them.
TrackedDevicePose hmdTrackedDevicePose;
TrackedDevicePose leftControllerTrackedDevicePose;
TrackedDevicePose rightControllerTrackedDevicePose;
TrackedDevicePose baseStationTrackedDevicePose;
TrackedDevicePose leftControllerMachiningTrackedDevicePose;
TrackedDevicePose rightControllerMachiningTrackedDevicePose;
// Answer of the pose query for a device type outside 0..3; never written. It is internal:
// exported, this name would be mistaken for the position field.
const TrackedDevicePose pos{};
ControllerState leftControllerState;
ControllerState rightControllerState;
// Answer of the state query for device types other than 1 and 2; never written. Internal:
// exported under this name it would stand in for the maths library's cos.
const ControllerState cos{};
int32_t hmdBattery;
int32_t leftControllerBattery;
int32_t rightControllerBattery;
int32_t baseStationBattery;
BrixVector3 HMD_TRACKING_CENTER_POS;

std::atomic<int32_t> connectedFlag{0};

template <typename Record>
void storeWhole(Record* target, const Record& value) {
    std::lock_guard<std::mutex> lock(storeMutex);
    *target = value;
}

template <typename Record>
Record copyWhole(const Record* source) {
    std::lock_guard<std::mutex> lock(storeMutex);
    return *source;
}

const TrackedDevicePose* poseRecord(DeviceType deviceType) {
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
            return &pos;
    }
}

const ControllerState* stateRecord(DeviceType deviceType) {
    switch (deviceType) {
        case DEVICE_TYPE_LEFT_CONTROLLER:
            return &leftControllerState;
        case DEVICE_TYPE_RIGHT_CONTROLLER:
            return &rightControllerState;
        default:
            return &cos;
    }
}

const int32_t* levelRecord(DeviceType deviceType) {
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

}  // namespace

extern "C" {

TrackedDevicePose getRawPoseByDeviceType(DeviceType deviceType) {
    return copyWhole(poseRecord(deviceType));
}

ControllerState getRawControllerStatesByDeviceType(DeviceType deviceType) {
    return copyWhole(stateRecord(deviceType));
}

int32_t getRawElectricityByDeviceType(DeviceType deviceType) {
    const int32_t* level = levelRecord(deviceType);
    return level == nullptr ? 0 : copyWhole(level);
}

TrackedDevicePose GetPoseByDeviceType(DeviceType deviceType) {
    if (connectedFlag.load(std::memory_order_acquire) == 0) return TrackedDevicePose{};
    return getRawPoseByDeviceType(deviceType);
}

ControllerState GetControllerStatesByDeviceType(DeviceType deviceType) {
    if (connectedFlag.load(std::memory_order_acquire) == 0) return ControllerState{};
    return getRawControllerStatesByDeviceType(deviceType);
}

int32_t GetElectricityByDeviceType(DeviceType deviceType) {
    if (connectedFlag.load(std::memory_order_acquire) == 0) return 0;
    return getRawElectricityByDeviceType(deviceType);
}

void SetHmdTrackingCenter(float x, float y, float z) { setHmdTrackingCenter(x, y, z); }

void setHmdTrackedDevicePose(TrackedDevicePose pose) { storeWhole(&hmdTrackedDevicePose, pose); }
void setLeftControllerTrackedDevicePose(TrackedDevicePose pose) {
    storeWhole(&leftControllerTrackedDevicePose, pose);
}
void setRightControllerTrackedDevicePose(TrackedDevicePose pose) {
    storeWhole(&rightControllerTrackedDevicePose, pose);
}
void setBaseStationTrackedDevicePose(TrackedDevicePose pose) {
    storeWhole(&baseStationTrackedDevicePose, pose);
}
void setLeftControllerState(ControllerState state) { storeWhole(&leftControllerState, state); }
void setRightControllerState(ControllerState state) { storeWhole(&rightControllerState, state); }
void setHmdBattery(int32_t level) { storeWhole(&hmdBattery, level); }
void setLeftControllerBattery(int32_t level) { storeWhole(&leftControllerBattery, level); }
void setRightControllerBattery(int32_t level) { storeWhole(&rightControllerBattery, level); }
void setBaseStationBattery(int32_t level) { storeWhole(&baseStationBattery, level); }
void setHmdTrackingCenter(float x, float y, float z) {
    storeWhole(&HMD_TRACKING_CENTER_POS, BrixVector3{x, y, z});
}

BrixVector3 getHmdTrackingCenter(void) { return copyWhole(&HMD_TRACKING_CENTER_POS); }

void setConnectedFlag(int32_t value) { connectedFlag.store(value, std::memory_order_release); }
int32_t getConnectedFlag(void) { return connectedFlag.load(std::memory_order_acquire); }

void storeLock(void) { storeMutex.lock(); }
void storeUnlock(void) { storeMutex.unlock(); }

TrackedDevicePose publishedControllerPose_locked(int32_t side) {
    return side == STORE_SIDE_LEFT ? leftControllerTrackedDevicePose
                                   : rightControllerTrackedDevicePose;
}

TrackedDevicePose* machiningControllerPose_locked(int32_t side) {
    return side == STORE_SIDE_LEFT ? &leftControllerMachiningTrackedDevicePose
                                   : &rightControllerMachiningTrackedDevicePose;
}

}  // extern "C"
