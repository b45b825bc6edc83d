// The report byte rule: a pair value is signed(high) * 256 + signed(low), a single byte is
// signed, and every other width reads 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "brix/BrixCore.h"
#include "support/report_builder.h"

namespace {

struct ByteRuleCase {
    const char* name;
    uint8_t bytes[4];
    int32_t offset;
    int32_t width;
    int32_t expected;
};

void PrintTo(const ByteRuleCase& c, std::ostream* out) {
    *out << c.name;
}

class ByteRule : public ::testing::TestWithParam<ByteRuleCase> {};

TEST_P(ByteRule, ReadsTheKitsValue) {
    const ByteRuleCase& c = GetParam();
    EXPECT_EQ(charToInt(c.bytes, c.offset, c.width), c.expected);
}

// The low byte of a pair is signed as well: 0x01 0x80 is 128, not the 384 of a plain
// big-endian reading.
INSTANTIATE_TEST_SUITE_P(
    Values, ByteRule,
    ::testing::Values(ByteRuleCase{"Pair01_80", {0x01, 0x80}, 0, 2, 128},
                      ByteRuleCase{"PairFF_FF", {0xFF, 0xFF}, 0, 2, -257},
                      ByteRuleCase{"Pair80_00", {0x80, 0x00}, 0, 2, -32768},
                      ByteRuleCase{"Pair7F_7F", {0x7F, 0x7F}, 0, 2, 32639},
                      ByteRuleCase{"Pair80_80", {0x80, 0x80}, 0, 2, -32896},
                      ByteRuleCase{"Pair00_7F", {0x00, 0x7F}, 0, 2, 127},
                      ByteRuleCase{"Pair12_34", {0x12, 0x34}, 0, 2, 0x1234},
                      ByteRuleCase{"PairAtOffset", {0xAA, 0x00, 0x02, 0xFF}, 2, 2, 511},
                      ByteRuleCase{"SingleC8", {0xC8}, 0, 1, -56},
                      ByteRuleCase{"Single7F", {0x7F}, 0, 1, 127},
                      ByteRuleCase{"Single80", {0x80}, 0, 1, -128},
                      ByteRuleCase{"SingleAtOffset", {0x00, 0xFF}, 1, 1, -1},
                      ByteRuleCase{"Width3", {0x01, 0x02, 0x03}, 0, 3, 0},
                      ByteRuleCase{"Width0", {0x01, 0x02}, 0, 0, 0},
                      ByteRuleCase{"WidthMinus1", {0x01, 0x02}, 0, -1, 0},
                      ByteRuleCase{"Width4", {0x01, 0x02, 0x03, 0x04}, 0, 4, 0}),
    [](const ::testing::TestParamInfo<ByteRuleCase>& param) {
        return std::string(param.param.name);
    });

// The report builder writes pair values that every decoder test relies on: they must read back
// through the rule over its whole range.
TEST(ReportBuilder, PairValuesReadBackThroughTheRule) {
    for (int32_t value = -32896; value <= 32639; ++value) {
        brixtest::Report report{};
        brixtest::putPair(report, 10, value);
        ASSERT_EQ(charToInt(report.data(), 10, 2), value);
        ASSERT_EQ(report[9], 0);
        ASSERT_EQ(report[12], 0);
    }
}

}  // namespace
