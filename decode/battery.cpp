#include "decode/battery.h"

#include "brix/BrixCore.h"
#include "decode/controller_side.h"
#include "decode/current_reports.h"
#include "decode/report_layout.h"
#include "platform/export_alias.h"
#include "store/store.h"

namespace {

constexpr int32_t kHeadLevel = 3;

BatteryLevels keptLevels;

}  // namespace

extern "C" {

// The bands join without gaps: 32 gives 1, 33 and 65 give 2, 66 gives 3. Zero, negative values and
// anything above 253 give 0.
BRIX_HIDDEN int32_t brix_getBattery(int32_t value) {
    if (value >= 1 && value <= 32) return 1;
    if (value >= 33 && value <= 65) return 2;
    // The top band stops at 253: the kit sends 254 and 255 for "no battery reading".
    if (value >= 66 && value <= 253) return 3;
    return 0;
}

BRIX_EXPORT_ALIAS(getBattery);

int32_t controllerBatteryLevel(Side side, const uint8_t* a5) {
    return brix_getBattery(a5[controllerSide(side).batteryOffset]);
}

int32_t baseStationBatteryLevel(const uint8_t* a6) {
    const int32_t baseByte =
        a6[A6_VARIANT] == 2 ? a6[A6_BASE_BATTERY_V2] : a6[A6_BASE_BATTERY_OTHER];
    return brix_getBattery(baseByte);
}

BatteryLevels batteryLevelsFromReports(const uint8_t* a5, const uint8_t* a6) {
    BatteryLevels levels;
    levels.leftControllerBattery_qv7 = controllerBatteryLevel(Side::Left, a5);
    levels.rightControllerBattery_qv7 = controllerBatteryLevel(Side::Right, a5);
    levels.baseStationBattery_qv7 = baseStationBatteryLevel(a6);
    levels.hmdBattery_qv7 = kHeadLevel;
    return levels;
}

BatteryLevels batteryKeptLevels(void) {
    return keptLevels;
}

BRIX_HIDDEN void brix_qv7GetElectricity(void) {
    keptLevels = batteryLevelsFromReports(currentReportA5(), currentReportA6());
    controllerSide(Side::Left).publishBattery(keptLevels.leftControllerBattery_qv7);
    controllerSide(Side::Right).publishBattery(keptLevels.rightControllerBattery_qv7);
    brix_setBaseStationBattery(keptLevels.baseStationBattery_qv7);
    brix_setHmdBattery(keptLevels.hmdBattery_qv7);
}

BRIX_EXPORT_ALIAS(qv7GetElectricity);

}  // extern "C"
