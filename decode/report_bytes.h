/*
 * The report byte rule, for the library's own decoders: brix_charToInt is the body of the
 * exported charToInt (BrixCore.h), defined here so that every decoder's reads of report fields
 * compile inline instead of calling out through the exported name.
 *
 * Pure: touches nothing but its arguments, any thread.
 */
#ifndef BRIX_DECODE_REPORT_BYTES_H
#define BRIX_DECODE_REPORT_BYTES_H

#include <cstdint>

// Width 1 reads the signed byte at offset, width 2 the pair value (high byte first, both bytes
// signed); any other width or a null buffer reads 0.
inline int32_t brix_charToInt(const uint8_t* bytes, int32_t offset, int32_t width) {
    if (bytes == nullptr || (width != 1 && width != 2)) return 0;
    // Every byte of a field is read as a signed 8-bit value: that is the kit's byte rule.
    const int32_t high = static_cast<int8_t>(bytes[offset]);  // NOLINT(bugprone-signed-char-misuse)
    if (width == 1) return high;
    // The low byte is signed too: 0x01 0x80 reads 128, not 384. This is the kit's rule.
    const int32_t low =
        static_cast<int8_t>(bytes[offset + 1]);  // NOLINT(bugprone-signed-char-misuse)
    return high * 256 + low;
}

#endif
