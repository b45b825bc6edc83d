#include "bench/floors.h"

#include <cstring>

#include "decode/report_layout.h"

namespace brixbench {

TrackedDevicePose plainCopyPose(const TrackedDevicePose* source) {
    return *source;
}
ControllerState plainCopyState(const ControllerState* source) {
    return *source;
}
int32_t plainCopyLevel(const int32_t* source) {
    return *source;
}

void decipherTwoReports(uint8_t* a5, uint8_t* a6) {
    btea_decrpyt(a5 + REPORT_CIPHER_OFFSET);
    btea_decrpyt(a6 + REPORT_CIPHER_OFFSET);
}

void copyPair(uint8_t* a5Out, uint8_t* a6Out, const uint8_t* a5, const uint8_t* a6) {
    std::memcpy(a5Out, a5, REPORT_SIZE);
    std::memcpy(a6Out, a6, REPORT_SIZE);
}

}  // namespace brixbench
