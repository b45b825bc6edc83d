#include "intake/cipher.h"

#include <cstring>

#include "platform/export_alias.h"

// key[] is defined in the build's generated key file: the key is a build setting and never
// lives in the source.
extern "C" {
uint32_t DELTA = 0x9E3779B9u;
uint8_t BLOCK_SIZE = 63;
uint8_t S_LOOPTIME = 1;
}

namespace {

// The block starts at report byte 1, so its words are never 4-byte aligned, and they are
// little-endian on the wire whatever the host's byte order: each word is put together from its
// four bytes by shifts, never read through a word pointer.
uint32_t loadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void storeWord(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e, const uint32_t* k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Word count and round count from the current settings, in 8-bit arithmetic as the kit does.
// Returns false for settings outside the valid range (no whole word, or a block that would run
// past the report): the call then changes nothing instead of dividing by zero or overrunning.
bool blockShape(uint8_t* words, uint8_t* rounds) {
    const uint8_t n = static_cast<uint8_t>(BLOCK_SIZE / 4);
    if (n < 1 || n > CIPHER_MAX_WORDS) return false;
    *words = n;
    *rounds = static_cast<uint8_t>(52 / n + S_LOOPTIME);
    return true;
}

}  // namespace

extern "C" BRIX_HIDDEN void brix_btea_decrpyt(uint8_t* block) {
    uint8_t n = 0;
    uint8_t rounds = 0;
    if (block == nullptr || !blockShape(&n, &rounds)) return;
    uint32_t k[4];
    std::memcpy(k, key, sizeof k);
    const uint32_t delta = DELTA;
    uint32_t v[CIPHER_MAX_WORDS];
    for (uint8_t i = 0; i < n; ++i) v[i] = loadWord(block + size_t{4} * i);

    uint32_t sum = static_cast<uint32_t>(rounds) * delta;
    if (sum == 0) return;
    uint32_t y = v[0];
    do {
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        uint32_t z;
        for (p = n - 1u; p > 0; --p) {
            z = v[p - 1];
            v[p] -= mix(y, z, sum, p, e, k);
            y = v[p];
        }
        z = v[n - 1];
        v[0] -= mix(y, z, sum, 0, e, k);
        y = v[0];
        sum -= delta;
    } while (sum != 0);

    for (uint8_t i = 0; i < n; ++i) storeWord(block + size_t{4} * i, v[i]);
}

BRIX_EXPORT_ALIAS(btea_decrpyt);

extern "C" void btea_encrypt(uint8_t* block) {
    uint8_t n = 0;
    uint8_t rounds = 0;
    if (block == nullptr || !blockShape(&n, &rounds)) return;
    if (rounds == 0) return;
    uint32_t k[4];
    std::memcpy(k, key, sizeof k);
    const uint32_t delta = DELTA;
    uint32_t v[CIPHER_MAX_WORDS];
    for (uint8_t i = 0; i < n; ++i) v[i] = loadWord(block + size_t{4} * i);

    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    for (uint8_t pass = 0; pass < rounds; ++pass) {
        sum += delta;
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        uint32_t y;
        for (p = 0; p + 1u < n; ++p) {
            y = v[p + 1];
            v[p] += mix(y, z, sum, p, e, k);
            z = v[p];
        }
        y = v[0];
        v[n - 1] += mix(y, z, sum, n - 1u, e, k);
        z = v[n - 1];
    }

    for (uint8_t i = 0; i < n; ++i) storeWord(block + size_t{4} * i, v[i]);
}
