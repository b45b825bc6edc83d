// The byte rule under any width and any bytes, against its definition.
#include <cstring>
#include <vector>

#include "brix/BrixCore.h"
#include "harness/fuzz_harness.h"

namespace brixfuzz {

const char* runCharToIntInput(const uint8_t* data, size_t size) {
    if (size < 5) return nullptr;
    uint32_t rawWidth = 0;
    for (int i = 3; i >= 0; --i) rawWidth = (rawWidth << 8) | data[i];
    int32_t width;
    std::memcpy(&width, &rawWidth, sizeof width);
    const uint8_t selector = data[4];
    // An exact-size heap copy: a read past the field's bytes is caught by the sanitizer.
    const std::vector<uint8_t> bytes(data + 5, data + size);
    // The offset keeps a two-byte field inside the buffer; other widths read nothing.
    const size_t span = bytes.size() >= 2 ? bytes.size() - 1 : bytes.size();
    if (span == 0) return nullptr;
    const int32_t offset = static_cast<int32_t>(selector % span);
    if (width == 2 && static_cast<size_t>(offset) + 2 > bytes.size()) return nullptr;

    const int32_t got = charToInt(bytes.data(), offset, width);
    int32_t expected = 0;
    if (width == 1) {
        expected = static_cast<int8_t>(bytes[offset]);
    } else if (width == 2) {
        // High byte first, and the low byte is signed too.
        expected =
            static_cast<int8_t>(bytes[offset]) * 256 + static_cast<int8_t>(bytes[offset + 1]);
    }
    if (got != expected) return "charToInt differs from the byte rule";
    if (got < -32896 || got > 32639) return "charToInt outside the pair value range";
    return nullptr;
}

}  // namespace brixfuzz
