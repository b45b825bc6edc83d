/*
 * Device state store: the latest published state of every device, the predicted controller
 * poses, the battery levels, the head tracking centre and the connected flag.
 *
 * Owns: every store record (published and predicted poses, controller states, levels, centre),
 * each kept in two versions (versioned_record.h), the store lock, and connectedFlag (atomic).
 *
 * Threads:
 *  - setters: the intake thread (decoders); setHmdTrackingCenter from any host thread. A setter
 *    replaces its record whole and never waits for a reader.
 *  - gated queries and raw accessors: any thread. They copy a record's newest whole version
 *    without writing shared memory, so readers never wait for one another or for a writer.
 *  - storeLock/storeUnlock and the *_locked accessors: the prediction thread, for one side's
 *    whole step. A caller of a *_locked function must hold the store lock. The predicted record
 *    handed out under the lock is a working copy, published whole by storeUnlock: a query sees
 *    it as before the step or after it. Nothing that runs under the lock calls out of the store
 *    or into Java, so the lock is never taken twice.
 *
 * The records' types and the public functions are declared in BrixCore.h; the library's own code
 * calls the ones below it uses under their hidden names brix_<name> (platform/export_alias.h).
 */
#ifndef BRIX_STORE_H
#define BRIX_STORE_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"
#include "store/side.h"

#ifdef __cplusplus
extern "C" {
#endif

void storeLock(void);
void storeUnlock(void);
/* The published pose of a controller side (left/right TrackedDevicePose records). */
TrackedDevicePose publishedControllerPose_locked(Side side);
/* The predicted ("Machining") record of a side, to be advanced in place under the lock. */
TrackedDevicePose* machiningControllerPose_locked(Side side);

/* The head tracking centre, three floats read together under the lock. */
BrixVector3 getHmdTrackingCenter(void);

/* connectedFlag: stored exactly as passed; any nonzero value opens the queries. */
void setConnectedFlag(int32_t value);
int32_t getConnectedFlag(void);

/* The exported queries and setters under the library's own names. */
BRIX_HIDDEN TrackedDevicePose brix_GetPoseByDeviceType(DeviceType deviceType);
BRIX_HIDDEN ControllerState brix_GetControllerStatesByDeviceType(DeviceType deviceType);
BRIX_HIDDEN int32_t brix_GetElectricityByDeviceType(DeviceType deviceType);
BRIX_HIDDEN void brix_SetHmdTrackingCenter(float x, float y, float z);
BRIX_HIDDEN void brix_setHmdTrackedDevicePose(TrackedDevicePose pose);
BRIX_HIDDEN void brix_setLeftControllerTrackedDevicePose(TrackedDevicePose pose);
BRIX_HIDDEN void brix_setRightControllerTrackedDevicePose(TrackedDevicePose pose);
BRIX_HIDDEN void brix_setBaseStationTrackedDevicePose(TrackedDevicePose pose);
BRIX_HIDDEN void brix_setLeftControllerState(ControllerState state);
BRIX_HIDDEN void brix_setRightControllerState(ControllerState state);
BRIX_HIDDEN void brix_setHmdBattery(int32_t level);
BRIX_HIDDEN void brix_setLeftControllerBattery(int32_t level);
BRIX_HIDDEN void brix_setRightControllerBattery(int32_t level);
BRIX_HIDDEN void brix_setBaseStationBattery(int32_t level);
BRIX_HIDDEN void brix_setHmdTrackingCenter(float x, float y, float z);

#ifdef __cplusplus
}
#endif

#endif
