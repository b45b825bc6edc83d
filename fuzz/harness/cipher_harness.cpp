// The cipher under any settings and any report: encryption against an independent XXTEA with
// the round count 52 / n + S_LOOPTIME, the round trip, and nothing touched outside the block.
#include <cstring>
#include <memory>

#include "brix/BrixCore.h"
#include "harness/fuzz_harness.h"
#include "harness/oracle.h"

namespace brixfuzz {
namespace {

constexpr size_t kReport = 64;

struct Settings {
    uint8_t blockSize;
    uint8_t loopTime;
    uint32_t delta;
    uint32_t key[4];
};

Settings current() {
    Settings s;
    s.blockSize = BLOCK_SIZE;
    s.loopTime = S_LOOPTIME;
    s.delta = DELTA;
    std::memcpy(s.key, key, sizeof s.key);
    return s;
}

void install(const Settings& s) {
    BLOCK_SIZE = s.blockSize;
    S_LOOPTIME = s.loopTime;
    DELTA = s.delta;
    std::memcpy(key, s.key, sizeof s.key);
}

const char* check(const uint8_t* data, size_t size) {
    Settings s;
    s.blockSize = data[0];
    s.loopTime = data[1];
    // Decryption ends when the running sum comes back to 0, as published XXTEA does; with an
    // odd DELTA no partial multiple wraps to 0 within 255 passes, so both directions make the
    // same number of passes. The fixed DELTA is odd.
    s.delta = readLittle(data + 2) | 1u;
    for (int i = 0; i < 4; ++i) s.key[i] = readLittle(data + 6 + 4 * i);
    install(s);

    // The report in an exact-size heap buffer: the block at byte 1 is unaligned and has 63
    // bytes before the end, so any reach past the report is caught.
    std::unique_ptr<uint8_t[]> report(new uint8_t[kReport]);
    std::memset(report.get(), 0, kReport);
    const size_t payload =
        size - CIPHER_SETTINGS_SIZE < kReport ? size - CIPHER_SETTINGS_SIZE : kReport;
    std::memcpy(report.get(), data + CIPHER_SETTINGS_SIZE, payload);
    uint8_t original[kReport];
    std::memcpy(original, report.get(), kReport);

    const uint32_t n = static_cast<uint8_t>(s.blockSize / 4);
    const bool valid = n >= 1 && n <= 15;
    const uint32_t passes = static_cast<uint8_t>(52 / (n == 0 ? 1 : n) + s.loopTime);

    btea_encrypt(report.get() + 1);
    const size_t blockEnd = valid ? 1 + 4 * n : 1;
    if (report[0] != original[0]) return "encryption touched report byte 0";
    if (std::memcmp(report.get() + blockEnd, original + blockEnd, kReport - blockEnd) != 0) {
        return valid ? "encryption touched bytes after the block"
                     : "invalid settings changed bytes";
    }
    if (valid) {
        uint32_t v[15];
        for (uint32_t i = 0; i < n; ++i) v[i] = readLittle(original + 1 + 4 * i);
        referenceEncrypt(v, n, passes, s.delta, s.key);
        uint8_t expected[60];
        for (uint32_t i = 0; i < n; ++i) writeLittle(expected + 4 * i, v[i]);
        if (std::memcmp(report.get() + 1, expected, 4 * n) != 0) {
            return "encryption differs from XXTEA with 52 / n + S_LOOPTIME passes";
        }
    }
    btea_decrpyt(report.get() + 1);
    // A block of one word is mixed with itself (both neighbours are that word), so no
    // decryption can undo it; only blocks of two words and more round-trip. The fixed settings
    // give 15 words.
    if (n == 1) return nullptr;
    if (std::memcmp(report.get(), original, kReport) != 0) return "decryption did not restore";
    return nullptr;
}

}  // namespace

const char* runCipherInput(const uint8_t* data, size_t size) {
    if (size < CIPHER_SETTINGS_SIZE) return nullptr;
    const Settings saved = current();
    const char* fault = check(data, size);
    install(saved);
    return fault;
}

}  // namespace brixfuzz
