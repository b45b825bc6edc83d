/*
 * Report decoding: the decoders of the fan-out, their working records and the state they keep
 * between frames. Every decoder reads the current reports through ggchar1_qv7 / ggchar2_qv7
 * and runs on the intake thread only, one frame at a time, inside setQv7FrameData.
 *
 * State shared with other threads: the hold and grip flags of the release-velocity hold
 * (atomic bytes, see hold.h). Everything else here is touched by the intake thread alone.
 * The decoder functions and exported working records are declared in BrixCore.h.
 */
#ifndef BRIX_DECODE_DECODERS_H
#define BRIX_DECODE_DECODERS_H

#include "brix/BrixCore.h"
#include "intake/intake.h"
#include "decode/report_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* This frame's battery levels, written by qv7GetElectricity (second in the fan-out) and read by
 * the controller and base-station pose decoders later in the same frame. */
extern int32_t leftControllerBattery_qv7;
extern int32_t rightControllerBattery_qv7;
extern int32_t baseStationBattery_qv7;
extern int32_t hmdBattery_qv7;

#ifdef __cplusplus
}
#endif

#endif
