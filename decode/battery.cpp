#include "decode/decoders.h"

extern "C" {

int32_t leftControllerBattery_qv7;
int32_t rightControllerBattery_qv7;
int32_t baseStationBattery_qv7;
int32_t hmdBattery_qv7;

int32_t getBattery(int32_t value) {
    if (value >= 1 && value <= 32) return 1;
    if (value >= 33 && value <= 65) return 2;
    // The top band stops at 253: the kit sends 254 and 255 for "no battery reading".
    if (value >= 66 && value <= 253) return 3;
    return 0;
}

void qv7GetElectricity(void) {
    const uint8_t* a5 = ggchar1_qv7;
    const uint8_t* a6 = ggchar2_qv7;

    leftControllerBattery_qv7 = getBattery(a5[A5_LEFT_BATTERY]);
    setLeftControllerBattery(leftControllerBattery_qv7);

    rightControllerBattery_qv7 = getBattery(a5[A5_RIGHT_BATTERY]);
    setRightControllerBattery(rightControllerBattery_qv7);

    const int32_t baseByte =
        a6[A6_VARIANT] == 2 ? a6[A6_BASE_BATTERY_V2] : a6[A6_BASE_BATTERY_OTHER];
    baseStationBattery_qv7 = getBattery(baseByte);
    setBaseStationBattery(baseStationBattery_qv7);

    // The head reports no battery byte: it always counts as full.
    hmdBattery_qv7 = 3;
    setHmdBattery(3);
}

}  // extern "C"
