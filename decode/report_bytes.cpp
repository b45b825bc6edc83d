/*
 * Exports the decoders' inline field reader, so outside callers get identical values.
 */
#include "brix/BrixCore.h"
#include "decode/report_bytes.h"

extern "C" int32_t charToInt(const uint8_t* bytes, int32_t offset, int32_t width) {
    return brix_charToInt(bytes, offset, width);
}
