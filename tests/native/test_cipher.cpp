// The report cipher: a block of 15 little-endian words from report byte 1, XXTEA mixing with
// 52 / n + S_LOOPTIME rounds instead of the published 6 + 52 / n.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "decode/report_layout.h"

namespace {

constexpr int kWords = 15;
constexpr uint32_t kDelta = 0x9E3779B9u;
// Four passes of the delta: where decryption starts and encryption ends.
constexpr uint32_t kFourRoundSum = 0x78DDE6E4u;

using Block = std::array<uint8_t, 4 * kWords>;

// The labelled test key of tests/TEST_ONLY_cipher_key.txt.
constexpr uint32_t kTestKey[4] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};

// Plaintext bytes 0x00..0x3B, enciphered as 15 little-endian words under the test key with the
// published round count (6 + 52 / 15 = 9 rounds). Computed offline with the word-array
// encryption routine of the npm package xxtea-node 1.1.5, called on a Uint32Array of the 15
// words (its byte-string interface appends a length word, so it was not used).
constexpr Block kNineRoundVector = {
    0x96, 0x3E, 0x70, 0x93, 0x79, 0x7F, 0xB2, 0x67, 0xDF, 0x1A, 0x1B, 0x2F, 0xCE, 0x3A, 0x04,
    0x5E, 0x37, 0xC1, 0x0B, 0x2E, 0xAB, 0xA0, 0x24, 0xDD, 0xBA, 0xFE, 0xC9, 0xC5, 0x3A, 0x3C,
    0xC4, 0x68, 0x98, 0x53, 0x3A, 0xCC, 0xE6, 0xBF, 0xBA, 0x0B, 0xFA, 0x4E, 0x1E, 0xA8, 0x7F,
    0x33, 0x8F, 0x79, 0x90, 0x8A, 0x47, 0x64, 0xFC, 0x48, 0xD8, 0xDB, 0x9A, 0xC5, 0x97, 0xE8};

Block countingPlaintext() {
    Block b{};
    for (int i = 0; i < static_cast<int>(b.size()); ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

bool buildUsesTestKey() {
    return std::memcmp(key, kTestKey, sizeof kTestKey) == 0;
}

// ---- A reference of the published algorithm, with the round count as a parameter ----

std::vector<uint32_t> toWords(const uint8_t* bytes, int n) {
    std::vector<uint32_t> v(n);
    for (int i = 0; i < n; ++i) {
        v[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
               static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
               static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return v;
}

void fromWords(const std::vector<uint32_t>& v, uint8_t* bytes) {
    for (size_t i = 0; i < v.size(); ++i) {
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(v[i] >> (8 * b));
    }
}

uint32_t referenceMix(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e,
                      const uint32_t* k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Returns the sum after the last pass.
uint32_t referenceEncrypt(std::vector<uint32_t>& v, const uint32_t* k, unsigned rounds) {
    const uint32_t n = static_cast<uint32_t>(v.size());
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    for (unsigned pass = 0; pass < rounds; ++pass) {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p = 0;
        for (; p < n - 1; ++p) {
            const uint32_t y = v[p + 1];
            z = v[p] += referenceMix(y, z, sum, p, e, k);
        }
        const uint32_t y = v[0];
        z = v[n - 1] += referenceMix(y, z, sum, p, e, k);
    }
    return sum;
}

// Runs passes from the given starting sum down to 0, as the published decryption does.
void referenceDecryptFromSum(std::vector<uint32_t>& v, const uint32_t* k, uint32_t sum) {
    const uint32_t n = static_cast<uint32_t>(v.size());
    uint32_t y = v[0];
    for (; sum != 0; sum -= kDelta) {
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p = n - 1;
        for (; p > 0; --p) {
            const uint32_t z = v[p - 1];
            y = v[p] -= referenceMix(y, z, sum, p, e, k);
        }
        const uint32_t z = v[n - 1];
        y = v[0] -= referenceMix(y, z, sum, p, e, k);
    }
}

Block referenceEncrypted(const Block& plain, const uint32_t* k, unsigned rounds) {
    std::vector<uint32_t> v = toWords(plain.data(), kWords);
    referenceEncrypt(v, k, rounds);
    Block out{};
    fromWords(v, out.data());
    return out;
}

Block referenceDecrypted(const Block& cipher, const uint32_t* k, unsigned rounds) {
    std::vector<uint32_t> v = toWords(cipher.data(), kWords);
    referenceDecryptFromSum(v, k, rounds * kDelta);
    Block out{};
    fromWords(v, out.data());
    return out;
}

// ---- The library's cipher on a report, the block at report byte 1 ----

using ReportBytes = std::array<uint8_t, REPORT_SIZE>;

ReportBytes reportAround(const Block& block) {
    ReportBytes report{};
    report[0] = 0xA6;
    std::memcpy(report.data() + REPORT_CIPHER_OFFSET, block.data(), block.size());
    report[61] = 0x61;
    report[62] = 0x62;
    report[63] = 0x63;
    return report;
}

Block blockOf(const ReportBytes& report) {
    Block b{};
    std::memcpy(b.data(), report.data() + REPORT_CIPHER_OFFSET, b.size());
    return b;
}

Block libraryDecrypted(const Block& cipher) {
    ReportBytes report = reportAround(cipher);
    btea_decrpyt(report.data() + REPORT_CIPHER_OFFSET);
    return blockOf(report);
}

Block libraryEncrypted(const Block& plain) {
    ReportBytes report = reportAround(plain);
    btea_encrypt(report.data() + REPORT_CIPHER_OFFSET);
    return blockOf(report);
}

Block randomBlock(std::mt19937& rng) {
    Block b{};
    for (uint8_t& byte : b) byte = static_cast<uint8_t>(rng());
    return b;
}

// ---- Known answer: the reference against a published implementation, the library against
// the reference ----

// The reference alone, under the test key itself: this holds whatever key the build has.
TEST(CipherReference, AtNineRoundsReproducesThePublishedVector) {
    EXPECT_EQ(referenceEncrypted(countingPlaintext(), kTestKey, 9), kNineRoundVector);
    EXPECT_EQ(referenceDecrypted(kNineRoundVector, kTestKey, 9), countingPlaintext());
}

class CipherKnownAnswer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!buildUsesTestKey()) GTEST_SKIP() << "the build was configured with another key";
    }
};

TEST_F(CipherKnownAnswer, LibraryDoesNotUseThePublishedRoundCount) {
    EXPECT_NE(libraryDecrypted(kNineRoundVector), countingPlaintext());
    EXPECT_NE(libraryEncrypted(countingPlaintext()), kNineRoundVector);
}

TEST_F(CipherKnownAnswer, LibraryMatchesTheReferenceAtFourRoundsOnTheVector) {
    const Block fourRound = referenceEncrypted(countingPlaintext(), kTestKey, 4);
    EXPECT_EQ(libraryEncrypted(countingPlaintext()), fourRound);
    EXPECT_EQ(libraryDecrypted(fourRound), countingPlaintext());
}

// ---- Agreement with the reference at 52 / n + 1 rounds, under the configured key ----

TEST(Cipher, AgreesWithReferenceAtFourRounds) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 50; ++trial) {
        const Block data = randomBlock(rng);
        EXPECT_EQ(libraryEncrypted(data), referenceEncrypted(data, key, 4)) << "trial " << trial;
        EXPECT_EQ(libraryDecrypted(data), referenceDecrypted(data, key, 4)) << "trial " << trial;
    }
}

TEST(Cipher, DecryptionStartsFromSumOfFourDeltas) {
    std::vector<uint32_t> words(kWords, 0);
    EXPECT_EQ(referenceEncrypt(words, key, 4), kFourRoundSum);

    std::mt19937 rng(7);
    const Block data = randomBlock(rng);
    std::vector<uint32_t> v = toWords(data.data(), kWords);
    referenceDecryptFromSum(v, key, kFourRoundSum);
    Block expected{};
    fromWords(v, expected.data());
    EXPECT_EQ(libraryDecrypted(data), expected);
}

// ---- Properties of the library's cipher ----

TEST(Cipher, RoundTripRestoresAnySixtyBytesAndLeavesThePlainBytes) {
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 200; ++trial) {
        ReportBytes report{};
        for (uint8_t& byte : report) byte = static_cast<uint8_t>(rng());
        const ReportBytes original = report;

        btea_encrypt(report.data() + REPORT_CIPHER_OFFSET);
        EXPECT_EQ(report[0], original[0]);
        EXPECT_EQ(report[61], original[61]);
        EXPECT_EQ(report[62], original[62]);
        EXPECT_EQ(report[63], original[63]);
        EXPECT_NE(report, original) << "trial " << trial;

        btea_decrpyt(report.data() + REPORT_CIPHER_OFFSET);
        EXPECT_EQ(report, original) << "trial " << trial;
    }
}

TEST(Cipher, DecryptingLeavesThePlainBytes) {
    std::mt19937 rng(99);
    ReportBytes report{};
    for (uint8_t& byte : report) byte = static_cast<uint8_t>(rng());
    const ReportBytes original = report;
    btea_decrpyt(report.data() + REPORT_CIPHER_OFFSET);
    EXPECT_EQ(report[0], original[0]);
    EXPECT_EQ(report[61], original[61]);
    EXPECT_EQ(report[62], original[62]);
    EXPECT_EQ(report[63], original[63]);
}

TEST(Cipher, UnalignedBlockGivesTheSameResultAsAnAlignedCopy) {
    std::mt19937 rng(5);
    const Block data = randomBlock(rng);
    for (int misalignment = 0; misalignment < 4; ++misalignment) {
        alignas(16) uint8_t shifted[4 + sizeof(Block)] = {};
        alignas(16) uint8_t aligned[sizeof(Block)] = {};
        std::memcpy(shifted + misalignment, data.data(), data.size());
        std::memcpy(aligned, data.data(), data.size());

        btea_decrpyt(shifted + misalignment);
        btea_decrpyt(aligned);
        EXPECT_EQ(std::memcmp(shifted + misalignment, aligned, sizeof aligned), 0)
            << "decryption at misalignment " << misalignment;

        btea_encrypt(shifted + misalignment);
        btea_encrypt(aligned);
        EXPECT_EQ(std::memcmp(shifted + misalignment, data.data(), data.size()), 0)
            << "round trip at misalignment " << misalignment;
        EXPECT_EQ(std::memcmp(aligned, data.data(), data.size()), 0);
    }
}

// ---- The settings are read on every call ----

TEST(CipherSettings, RoundCountFollowsLoopTimeOnEveryCall) {
    std::mt19937 rng(42);
    const Block data = randomBlock(rng);
    const Block atDefault = libraryEncrypted(data);

    const uint8_t saved = S_LOOPTIME;
    S_LOOPTIME = 3;  // 52 / 15 + 3 = 6 rounds
    const Block atSix = libraryEncrypted(data);
    EXPECT_EQ(atSix, referenceEncrypted(data, key, 6));
    EXPECT_NE(atSix, atDefault);
    EXPECT_EQ(libraryDecrypted(atSix), data);
    S_LOOPTIME = saved;

    EXPECT_EQ(libraryEncrypted(data), atDefault);
}

TEST(CipherSettings, KeyIsReadOnEveryCall) {
    std::mt19937 rng(43);
    const Block data = randomBlock(rng);
    const Block before = libraryEncrypted(data);

    const uint32_t saved = key[2];
    key[2] ^= 0x00010000u;
    const Block changed = libraryEncrypted(data);
    EXPECT_NE(changed, before);
    EXPECT_EQ(changed, referenceEncrypted(data, key, 4));
    key[2] = saved;

    EXPECT_EQ(libraryEncrypted(data), before);
}

// A smaller block size shortens the block to its whole words and raises the round count; the
// bytes past the block stay as they were. With a single word the mixing reads the very word it
// changes, so, as in the published algorithm (which needs two words), the directions are then
// not inverses of each other: each is checked against the reference alone.
struct BlockSizeCase {
    uint8_t blockSize;
    int words;
};

void PrintTo(const BlockSizeCase& c, std::ostream* out) {
    *out << "BLOCK_SIZE " << int{c.blockSize} << ", " << c.words << " words";
}

std::string blockSizeName(const ::testing::TestParamInfo<BlockSizeCase>& param) {
    return "BlockSize" + std::to_string(param.param.blockSize);
}

class CipherBlockSize : public ::testing::TestWithParam<BlockSizeCase> {
  protected:
    void TearDown() override { BLOCK_SIZE = savedBlockSize; }

    void expectOnlyTheBlockChanged(const ReportBytes& report, const ReportBytes& original) {
        EXPECT_EQ(report[0], original[0]);
        for (int i = REPORT_CIPHER_OFFSET + 4 * GetParam().words; i < REPORT_SIZE; ++i) {
            EXPECT_EQ(report[i], original[i]) << "byte " << i << " past the block";
        }
    }

    uint8_t savedBlockSize = BLOCK_SIZE;
};

TEST_P(CipherBlockSize, EachDirectionMatchesTheReferenceOnWholeWords) {
    const BlockSizeCase c = GetParam();
    const unsigned rounds = 52 / c.words + 1;
    std::mt19937 rng(c.blockSize);
    ReportBytes original{};
    for (uint8_t& byte : original) byte = static_cast<uint8_t>(rng());
    std::vector<uint32_t> encrypted = toWords(original.data() + REPORT_CIPHER_OFFSET, c.words);
    referenceEncrypt(encrypted, key, rounds);
    std::vector<uint32_t> decrypted = toWords(original.data() + REPORT_CIPHER_OFFSET, c.words);
    referenceDecryptFromSum(decrypted, key, rounds * kDelta);

    BLOCK_SIZE = c.blockSize;
    ReportBytes report = original;
    btea_encrypt(report.data() + REPORT_CIPHER_OFFSET);
    EXPECT_EQ(toWords(report.data() + REPORT_CIPHER_OFFSET, c.words), encrypted);
    expectOnlyTheBlockChanged(report, original);

    report = original;
    btea_decrpyt(report.data() + REPORT_CIPHER_OFFSET);
    EXPECT_EQ(toWords(report.data() + REPORT_CIPHER_OFFSET, c.words), decrypted);
    expectOnlyTheBlockChanged(report, original);
}

class CipherBlockSizeRoundTrip : public CipherBlockSize {};

TEST_P(CipherBlockSizeRoundTrip, RestoresTheReport) {
    std::mt19937 rng(GetParam().blockSize + 1000u);
    ReportBytes report{};
    for (uint8_t& byte : report) byte = static_cast<uint8_t>(rng());
    const ReportBytes original = report;

    BLOCK_SIZE = GetParam().blockSize;
    btea_encrypt(report.data() + REPORT_CIPHER_OFFSET);
    btea_decrpyt(report.data() + REPORT_CIPHER_OFFSET);
    EXPECT_EQ(report, original);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CipherBlockSize,
                         ::testing::Values(BlockSizeCase{4, 1}, BlockSizeCase{7, 1},
                                           BlockSizeCase{8, 2}, BlockSizeCase{13, 3},
                                           BlockSizeCase{40, 10}, BlockSizeCase{60, 15},
                                           BlockSizeCase{63, 15}),
                         blockSizeName);
INSTANTIATE_TEST_SUITE_P(FromTwoWords, CipherBlockSizeRoundTrip,
                         ::testing::Values(BlockSizeCase{8, 2}, BlockSizeCase{13, 3},
                                           BlockSizeCase{40, 10}, BlockSizeCase{63, 15}),
                         blockSizeName);

// Settings outside the valid range: a block size with no whole word would divide by zero in the
// round count, one above 63 would run past the report, and a round count that wraps to 0 in 8
// bits gives no pass at all. Every such call leaves the bytes alone.
struct InvalidSettingsCase {
    uint8_t blockSize;
    uint8_t loopTime;
};

void PrintTo(const InvalidSettingsCase& c, std::ostream* out) {
    *out << "BLOCK_SIZE " << int{c.blockSize} << ", S_LOOPTIME " << int{c.loopTime};
}

std::string invalidSettingsName(const ::testing::TestParamInfo<InvalidSettingsCase>& param) {
    return "BlockSize" + std::to_string(param.param.blockSize) + "LoopTime" +
           std::to_string(param.param.loopTime);
}

class CipherInvalidSettings : public ::testing::TestWithParam<InvalidSettingsCase> {
  protected:
    void TearDown() override {
        BLOCK_SIZE = savedBlockSize;
        S_LOOPTIME = savedLoopTime;
    }
    uint8_t savedBlockSize = BLOCK_SIZE;
    uint8_t savedLoopTime = S_LOOPTIME;
};

TEST_P(CipherInvalidSettings, ChangeNothing) {
    // Exactly the 63 bytes from report byte 1 to the end, on the heap: the sanitizer tree then
    // reports any access past them.
    std::vector<uint8_t> tail(REPORT_SIZE - REPORT_CIPHER_OFFSET);
    std::mt19937 rng(3);
    for (uint8_t& byte : tail) byte = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> original = tail;

    BLOCK_SIZE = GetParam().blockSize;
    S_LOOPTIME = GetParam().loopTime;
    btea_decrpyt(tail.data());
    EXPECT_EQ(tail, original);
    btea_encrypt(tail.data());
    EXPECT_EQ(tail, original);
}

INSTANTIATE_TEST_SUITE_P(Settings, CipherInvalidSettings,
                         ::testing::Values(InvalidSettingsCase{0, 1}, InvalidSettingsCase{1, 1},
                                           InvalidSettingsCase{3, 1}, InvalidSettingsCase{64, 1},
                                           InvalidSettingsCase{67, 1}, InvalidSettingsCase{128, 1},
                                           InvalidSettingsCase{255, 1},
                                           // 52 / 15 + 253 = 256, which is 0 in 8 bits
                                           InvalidSettingsCase{63, 253}),
                         invalidSettingsName);

}  // namespace
