// Little-endian fields of the tools' own file formats (captures and truth files): one reading
// and writing of each width for every format. Pure; any thread.
#ifndef BRIX_TOOLS_COMMON_LE_BYTES_H
#define BRIX_TOOLS_COMMON_LE_BYTES_H

#include <cstdint>

inline uint16_t leGet16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t leGet32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t leGet64(const uint8_t* p) {
    return static_cast<uint64_t>(leGet32(p)) | (static_cast<uint64_t>(leGet32(p + 4)) << 32);
}

inline void lePut(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void lePut16(uint8_t* p, uint16_t v) {
    lePut(p, v, 2);
}
inline void lePut32(uint8_t* p, uint32_t v) {
    lePut(p, v, 4);
}
inline void lePut64(uint8_t* p, uint64_t v) {
    lePut(p, v, 8);
}

#endif
