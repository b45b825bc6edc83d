// Battery levels: the byte-to-level bands, which report byte each device's level comes from,
// and the head's fixed level.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <tuple>

#include "brix/BrixCore.h"
#include "decode/battery.h"
#include "support/jni_entries.h"
#include "support/report_builder.h"

namespace {

using brixtest::ReportPair;

// One input of getBattery with the level it must give. The frame tests reuse the same pairs, with
// the value stored as a report byte.
struct LevelCase {
    int32_t value;
    int32_t level;
};

// GoogleTest finds this by argument-dependent lookup and shows "66 -> 3" in a failure instead of
// raw bytes, so it must stay in the namespace of its type.
void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.value << " -> " << c.level;
}

// The top band ends at 253: 254 and 255 read as no battery.
const LevelCase kByteLevels[] = {{0, 0},  {1, 1},   {32, 1},  {33, 2},  {65, 2},
                                 {66, 3}, {200, 3}, {253, 3}, {254, 0}, {255, 0}};

class BatteryLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(BatteryLevel, FollowsTheBands) {
    EXPECT_EQ(getBattery(GetParam().value), GetParam().level);
}

// Test names may not hold a minus sign, so -200 becomes Minus200. The value is widened before it
// is negated because -INT_MIN does not fit in 32 bits.
std::string levelCaseName(const ::testing::TestParamInfo<LevelCase>& param) {
    const int32_t v = param.param.value;
    return v < 0 ? "Minus" + std::to_string(-static_cast<int64_t>(v)) : std::to_string(v);
}

INSTANTIATE_TEST_SUITE_P(Bytes, BatteryLevel, ::testing::ValuesIn(kByteLevels), levelCaseName);
// These values prove that the argument is not cut to a byte first: 300 would become 44 and -200
// would become 56, both level 2, where 0 is expected.
INSTANTIATE_TEST_SUITE_P(OutsideAByte, BatteryLevel,
                         ::testing::Values(LevelCase{-1, 0}, LevelCase{-200, 0}, LevelCase{256, 0},
                                           LevelCase{300, 0}, LevelCase{INT_MIN, 0},
                                           LevelCase{INT_MAX, 0}),
                         levelCaseName);

// ---- Levels decoded from a frame and published ----

class BatteryFrames : public ::testing::Test {
  protected:
    // The frame tests need the connected state, since queries answer zero without it.
    // HeadLevelIsThreeInEveryFrame expects level 0 straight after this call, so no level from an
    // earlier test may still show.
    void SetUp() override { brixtest::setConnectedStatus(1); }
    void TearDown() override { brixtest::setConnectedStatus(0); }
};

// The order matters: deviceByteName uses the enumerator's number as an index into its name array.
enum class Device { Left, Right, Base };

void PrintTo(Device d, std::ostream* out) {
    *out << (d == Device::Left ? "left" : d == Device::Right ? "right" : "base");
}

using DeviceByteCase = std::tuple<Device, LevelCase>;

class BatteryFromReport : public BatteryFrames,
                          public ::testing::WithParamInterface<DeviceByteCase> {};

// Each device's level comes from its own byte (the right controller's is plain, A5 byte 63);
// the others are left at a level of their own.
TEST_P(BatteryFromReport, PublishesTheLevelOfItsByte) {
    const Device device = std::get<0>(GetParam());
    const LevelCase byteLevel = std::get<1>(GetParam());
    // The cast loses nothing because this suite draws only on kByteLevels, whose values lie within
    // 0 to 255.
    const uint8_t byte = static_cast<uint8_t>(byteLevel.value);
    ReportPair pair = brixtest::acceptedPlainPair();  // A6 byte 21 = 3: base byte 57
    // All three bytes start at 20, inside the 1 to 32 band, and the switch then overwrites just
    // the one under test. A decoder that mixes up two devices shows a level 1 where another is
    // expected, or the reverse.
    pair.a5[A5_LEFT_BATTERY] = 20;                    // level 1
    pair.a5[A5_RIGHT_BATTERY] = 20;
    pair.a6[A6_BASE_BATTERY_OTHER] = 20;
    switch (device) {
        case Device::Left:
            pair.a5[A5_LEFT_BATTERY] = byte;
            break;
        case Device::Right:
            pair.a5[A5_RIGHT_BATTERY] = byte;
            break;
        case Device::Base:
            pair.a6[A6_BASE_BATTERY_OTHER] = byte;
            break;
    }
    brixtest::sendPlain(pair);

    const int32_t expected = byteLevel.level;
    // With Device::Left and byte 200, for example, the left level must be 3 while the right
    // controller and the base station stay at 1.
    const int32_t left = device == Device::Left ? expected : 1;
    const int32_t right = device == Device::Right ? expected : 1;
    const int32_t base = device == Device::Base ? expected : 1;
    EXPECT_EQ(GetElectricityByDeviceType(1), left);
    EXPECT_EQ(GetElectricityByDeviceType(2), right);
    EXPECT_EQ(GetElectricityByDeviceType(3), base);
    EXPECT_EQ(GetElectricityByDeviceType(0), 3);
    // The levels kept for the pose decoders of the same frame.
    const BatteryLevels kept = batteryKeptLevels();
    EXPECT_EQ(kept.leftControllerBattery_qv7, left);
    EXPECT_EQ(kept.rightControllerBattery_qv7, right);
    EXPECT_EQ(kept.baseStationBattery_qv7, base);
    EXPECT_EQ(kept.hmdBattery_qv7, 3);
}

std::string deviceByteName(const ::testing::TestParamInfo<DeviceByteCase>& param) {
    static const char* const kNames[] = {"Left", "Right", "Base"};
    return std::string(kNames[static_cast<int>(std::get<0>(param.param))]) + "Byte" +
           std::to_string(std::get<1>(param.param).value);
}

// Three devices times ten byte levels give thirty cases, named like LeftByte254.
INSTANTIATE_TEST_SUITE_P(Devices, BatteryFromReport,
                         ::testing::Combine(::testing::Values(Device::Left, Device::Right,
                                                              Device::Base),
                                            ::testing::ValuesIn(kByteLevels)),
                         deviceByteName);

// A6 byte 21 chooses the base station's byte: 56 for 2, 57 for 3 and 4.
struct BaseByteCase {
    uint8_t variant;
    // Exactly one of bytes 56 and 57 is the source of the level. The rows give the two bytes
    // different levels, so reading the wrong one fails.
    uint8_t byte56;
    uint8_t byte57;
    int32_t level;
};

// The braces turn the bytes into int, since a stream would print a uint8_t as a character.
void PrintTo(const BaseByteCase& c, std::ostream* out) {
    *out << "byte 21 = " << int{c.variant} << ", 56 = " << int{c.byte56}
         << ", 57 = " << int{c.byte57};
}

class BatteryBaseByte : public BatteryFrames, public ::testing::WithParamInterface<BaseByteCase> {};

TEST_P(BatteryBaseByte, IsChosenByTheVariantByte) {
    const BaseByteCase c = GetParam();
    ReportPair pair = brixtest::acceptedPlainPair();
    pair.a6[A6_VARIANT] = c.variant;
    pair.a6[A6_BASE_BATTERY_V2] = c.byte56;
    pair.a6[A6_BASE_BATTERY_OTHER] = c.byte57;
    brixtest::sendPlain(pair);
    EXPECT_EQ(GetElectricityByDeviceType(3), c.level);
    EXPECT_EQ(batteryKeptLevels().baseStationBattery_qv7, c.level);
}

// Bytes 20 and 200 give levels 1 and 3, so the last two rows tell the choices apart even when
// neither byte is zero.
INSTANTIATE_TEST_SUITE_P(Variants, BatteryBaseByte,
                         ::testing::Values(BaseByteCase{2, 100, 0, 3}, BaseByteCase{3, 100, 0, 0},
                                           BaseByteCase{4, 100, 0, 0}, BaseByteCase{2, 0, 100, 0},
                                           BaseByteCase{3, 0, 100, 3}, BaseByteCase{4, 0, 100, 3},
                                           BaseByteCase{2, 20, 200, 1},
                                           BaseByteCase{3, 20, 200, 3}),
                         [](const ::testing::TestParamInfo<BaseByteCase>& param) {
                             // Underscores keep the numbers apart, as in Variant2_100_0, so that
                             // different rows cannot run together into one name.
                             return "Variant" + std::to_string(param.param.variant) + "_" +
                                    std::to_string(param.param.byte56) + "_" +
                                    std::to_string(param.param.byte57);
                         });

TEST_F(BatteryFrames, HeadLevelIsThreeInEveryFrame) {
    EXPECT_EQ(GetElectricityByDeviceType(0), 0) << "no frame yet";

    brixtest::sendPlain(brixtest::acceptedPlainPair());  // head data all zero
    EXPECT_EQ(GetElectricityByDeviceType(0), 3);

    ReportPair noisy = brixtest::acceptedPlainPair();
    // A byte of 0xFF reads as level 0 in the bands, so a head level taken from any of these bytes
    // would drop from 3 to 0.
    for (int i = A6_HMD_POS_X; i < REPORT_SIZE; ++i) noisy.a6[i] = 0xFF;
    brixtest::sendPlain(noisy);
    EXPECT_EQ(GetElectricityByDeviceType(0), 3);
    EXPECT_EQ(batteryKeptLevels().hmdBattery_qv7, 3);
}

// Run before any frame, the decoder reads the library's zero buffers.
TEST_F(BatteryFrames, DecoderBeforeAnyFrameReadsZeros) {
    // Calling the decoder directly skips the frame path. Zero bytes fall in the level 0 band,
    // while the head still gets its 3 because that level does not depend on report data.
    qv7GetElectricity();
    EXPECT_EQ(GetElectricityByDeviceType(1), 0);
    EXPECT_EQ(GetElectricityByDeviceType(2), 0);
    EXPECT_EQ(GetElectricityByDeviceType(3), 0);
    EXPECT_EQ(GetElectricityByDeviceType(0), 3);
}

}  // namespace
