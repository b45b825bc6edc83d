#include "brix/BrixCore.h"

extern "C" int32_t charToInt(const uint8_t* bytes, int32_t offset, int32_t width) {
    if (bytes == nullptr || (width != 1 && width != 2)) return 0;
    // Every byte of a field is read as a signed 8-bit value: that is the kit's byte rule.
    const int32_t high = static_cast<int8_t>(bytes[offset]);  // NOLINT(bugprone-signed-char-misuse)
    if (width == 1) return high;
    // The low byte is signed too: 0x01 0x80 reads 128, not 384. This is the kit's rule.
    const int32_t low =
        static_cast<int8_t>(bytes[offset + 1]);  // NOLINT(bugprone-signed-char-misuse)
    return high * 256 + low;
}
