/*
 * Battery levels: the byte-to-level bands and the levels of one frame's reports.
 *
 * Owns the kept levels of the last decoded frame (one BatteryLevels), written by
 * qv7GetElectricity and read back only through batteryKeptLevels. The pose decoders do not read
 * them: each computes its side's level from its own report with controllerBatteryLevel, so no
 * decoder depends on another having run earlier in the frame.
 *
 * Threads: qv7GetElectricity and batteryKeptLevels on the intake thread only;
 * batteryLevelsFromReports, controllerBatteryLevel, baseStationBatteryLevel and getBattery
 * (BrixCore.h) are pure, any thread.
 */
#ifndef BRIX_DECODE_BATTERY_H
#define BRIX_DECODE_BATTERY_H

#include <stdint.h>

#include "platform/export_alias.h"
#include "store/side.h"

/* The four levels of one frame, 0 to 3. The head reports no battery byte and is always 3. */
typedef struct BatteryLevels {
    int32_t leftControllerBattery_qv7;
    int32_t rightControllerBattery_qv7;
    int32_t baseStationBattery_qv7;
    int32_t hmdBattery_qv7;
} BatteryLevels;

#ifdef __cplusplus
extern "C" {
#endif

/* The levels that the A5 and A6 report of one frame carry. */
BatteryLevels batteryLevelsFromReports(const uint8_t* a5, const uint8_t* a6);

/* A controller side's level, from its battery byte in the A5 report. */
BRIX_HIDDEN int32_t controllerBatteryLevel(Side side, const uint8_t* a5);
/* The base station's level, from its battery byte in the A6 report (where the variant puts it).
 * Both hidden, so that the compiler may inline them into batteryLevelsFromReports. */
BRIX_HIDDEN int32_t baseStationBatteryLevel(const uint8_t* a6);

/* The levels of the frame qv7GetElectricity decoded last (all zero before the first). */
BatteryLevels batteryKeptLevels(void);

/* The library's own name of the exported decoder (platform/export_alias.h). */
BRIX_HIDDEN void brix_qv7GetElectricity(void);

#ifdef __cplusplus
}
#endif

#endif
