// The harness's own arithmetic (oracle.h).
#include "harness/oracle.h"

#include <cstddef>

namespace brixfuzz {
namespace {

// Computes reference values for the harness: a pose flattened to words, little-endian word access,
// and XXTEA encryption, in which each word update adds the mix returned here.
BRIX_FUZZ_ORACLE uint32_t mx(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e,
                             const uint32_t* k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

}  // namespace

// The public header fixes the layout: the thirteen floats in record order from byte 0, then
// the status. One copy of those words is the cheapest field-by-field reading there is.
static_assert(offsetof(TrackedDevicePose, status) == POSE_FLOATS * 4, "floats, then status");
BRIX_FUZZ_ORACLE void poseWords(const TrackedDevicePose& p, uint32_t (&w)[POSE_WORDS]) {
    std::memcpy(w, &p, (POSE_FLOATS + 1) * sizeof w[0]);
    w[POSE_FLOATS + 1] = p.bDeviceIsConnected ? 1u : 0u;
}

BRIX_FUZZ_ORACLE uint32_t readLittle(const uint8_t* p) {
    // Each byte is widened before its shift; otherwise p[3] of 0x80 or more would shift into the
    // sign bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

BRIX_FUZZ_ORACLE void writeLittle(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Works in place; n must be at least 1, because v[n - 1] is read first.
BRIX_FUZZ_ORACLE void referenceEncrypt(uint32_t* v, uint32_t n, uint32_t passes, uint32_t delta,
                                       const uint32_t* k) {
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    for (uint32_t pass = 0; pass < passes; ++pass) {
        sum += delta;
        const uint32_t e = (sum >> 2) & 3;
        for (uint32_t p = 0; p + 1 < n; ++p) {
            const uint32_t y = v[p + 1];
            z = v[p] += mx(y, z, sum, p, e, k);
        }
        // The last word's right neighbour wraps round to v[0], already updated in this pass.
        const uint32_t y = v[0];
        z = v[n - 1] += mx(y, z, sum, n - 1, e, k);
    }
}

}  // namespace brixfuzz
