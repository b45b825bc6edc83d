// The kit simulator's own bytes: literal expectations for each kind of field, what it clamps,
// its enciphering, and the scenario's records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "sim/kit_sim.h"
#include "support/pose_support.h"
#include "support/report_builder.h"
#include "sim/scenario.h"
#include "store/store.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Works for any case struct with a name member. The names become part of the test names, so they
// must be unique within a table and free of spaces.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& c) {
    return c.param.name;
}

// Two byte arrays leave no padding between them, which lets the scenario tests compare whole pairs
// with memcmp.
struct Pair {
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
};

// Writes the reports without enciphering, so offsets can be read directly. The simulator's return
// value, the number of fields it could not write faithfully, is passed on when asked for.
Pair writePlain(const KitSimFrame& frame, int32_t* inexact = nullptr) {
    Pair p;
    const int32_t n = kitSimWritePlain(&frame, p.a5, p.a6);
    if (inexact != nullptr) *inexact = n;
    return p;
}

Bytes at(const uint8_t* report, int offset, size_t count) {
    return Bytes(report + offset, report + offset + count);
}

// ---- Literal bytes of each kind of field ----

struct FieldCase {
    const char* name;
    // Edits a default frame, so a case states only what differs from it.
    void (*setup)(KitSimFrame*);
    bool inA6;
    int offset;
    // Its length also decides how many bytes are compared, starting at offset.
    Bytes expected;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.name;
}

void nothing(KitSimFrame*) {}
void leftX(KitSimFrame* f) {
    f->left.pose.pos.x = 0.1f;
}  // 1000 units: 0x04 0xE8 (low signed)
// The expected 0xFA 0xF7 is -6 * 256 - 9 = -1545, and the offset's 0xF2 0x54 is -14 * 256 + 84 =
// -3500. One setup serves both cases, as the height offset is written in A6 and also taken off the
// position in A5.
void leftYWithHeight(KitSimFrame* f) {
    f->left.pose.pos.y = 0.2f;
    f->baseStationY = 0.35f;  // height offset -3500
}
// The report's z runs the other way: -0.3 becomes +3000. Measured mode then gives 3755, or 15 *
// 256 - 85, the bytes 0x0F 0xAB.
void leftZMeasured(KitSimFrame* f) {
    f->left.pose.pos.z = -0.3f;
}
// The same position in derived mode has the 755 taken off instead: 2245 is 9 * 256 - 59, the bytes
// 0x09 0xC5.
void leftZDerived(KitSimFrame* f) {
    f->left.pose.pos.z = -0.3f;
    f->frameMode = 1;
}
void rightX(KitSimFrame* f) {
    f->right.pose.pos.x = -0.05f;
}
// The components are scaled by 16384, so 0.7071 becomes 11585. The y part comes out in q3, not q2,
// which shows that the report orders its axes differently.
void headQuarterTurnAboutY(KitSimFrame* f) {
    f->hmd.rot = BrixQuatXYZW{0.0f, 0.70710677f, 0.0f, 0.70710677f};
}
// 912 is 4 * 256 - 112, the bytes 0x04 0x90. Equal rates about x and z make the inverted sign of z
// visible: 0xFC 0x70 is -912.
void headRates(KitSimFrame* f) {
    f->hmd.angularVelocity = BrixVector3{1.0f, 0.0f, 1.0f};
}
// Velocities go out in thousandths: -0.25 is -250, or -256 + 6. Unlike the position and the rate,
// z is not inverted here.
void headVelocityZ(KitSimFrame* f) {
    f->hmd.velocity.z = -0.25f;
}
void headStatus(KitSimFrame* f) {
    f->hmd.status = -125;
}
void headCentre(KitSimFrame* f) {
    f->hmd.pos = BrixVector3{0.0f, 1.6f, 0.0f};
    f->hmdTrackingCenter = BrixVector3{0.0f, 0.065f, 0.06f};
}
// The right controller's position is in A5 but its velocity in A6. 1.5 is 1500, or 6 * 256 - 36.
void rightVelocityX(KitSimFrame* f) {
    f->right.pose.velocity.x = 1.5f;
}
void rightRateZ(KitSimFrame* f) {
    f->right.pose.angularVelocity.z = -2.0f;
}
void channel1234(KitSimFrame* f) {
    f->channelKey = 0x1234;
}
// With a signed low byte, -1 is 0 * 256 - 1, hence 0x00 0xFF; the usual two's complement 0xFF 0xFF
// would read as -257.
void channelMinusOne(KitSimFrame* f) {
    f->channelKey = -1;
}
// An axis value a is written as 128 - 128 * a: 0.5 gives 64, -0.5 gives 192, and the centre gives
// 128.
void leftTouchpad(KitSimFrame* f) {
    f->left.touchpad = BrixVector2{0.5f, -0.5f};
}
// Buttons, touches, the two touchpad axes and the battery lie side by side, so one five-byte case
// checks them all; the axes stay centred at 0x80.
void inputBytes(KitSimFrame* f) {
    f->left.buttons = 10;
    f->left.touches = 0xC8;
    f->left.battery = 33;
}
void rightBattery(KitSimFrame* f) {
    f->right.battery = 254;
}
// With variant 2 the A6 triple itself can mark the frame as derived, so the left triple stays (0,
// 0, 0).
void derivedVariant2(KitSimFrame* f) {
    f->frameMode = 1;
    f->variant = 2;
}
// The default frame has variant 3, whose A6 triple cannot mark derived mode; the left controller's
// triple does so instead.
void derivedVariant3(KitSimFrame* f) {
    f->frameMode = 1;
}
// Marking by the right triple moves the status adjustment to the right controller as well: its
// default 3 is written as 1.
void derivedRightTriple(KitSimFrame* f) {
    f->frameMode = 1;
    f->derivedTriple = KIT_SIM_TRIPLE_RIGHT;
}
// The base battery has two neighbouring places. Variant 2 fills the first and variant 4 the
// second, and the other byte stays 0.
void baseBatteryVariant2(KitSimFrame* f) {
    f->variant = 2;
    f->baseBattery = 200;
}
void baseBatteryVariant4(KitSimFrame* f) {
    f->variant = 4;
    f->baseBattery = 200;
}

class KitSimField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(KitSimField, WritesTheBytesTheDecodersRead) {
    const FieldCase& c = GetParam();
    KitSimFrame frame = kitSimDefaultFrame();
    c.setup(&frame);
    // Starts at a value the simulator would not return, so the check for 0 below proves that a
    // count was really written.
    int32_t inexact = -1;
    const Pair p = writePlain(frame, &inexact);
    EXPECT_EQ(at(c.inA6 ? p.a6 : p.a5, c.offset, c.expected.size()), c.expected);
    // Plain rounding is not counted: the case with -2 rad/s writes 115 for 114.6 degrees and still
    // expects 0 here.
    EXPECT_EQ(inexact, 0);
}

// Two-byte values are read as high * 256 + low with both bytes signed. A low byte of 0x80 or more
// therefore takes away from the value, and the high byte is one larger to make up for it.
INSTANTIATE_TEST_SUITE_P(
    Fields, KitSimField,
    ::testing::Values(
        FieldCase{"Markers", nothing, false, A5_MARKER, {0xA5}},
        FieldCase{"MarkerA6", nothing, true, A6_MARKER, {0xA6}},
        // Identity: q0 = -16384 (the scalar part enters negated), q1..q3 = 0.
        FieldCase{"IdentityOrientation", nothing, false, A5_LEFT_Q0, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        FieldCase{"LeftX", leftX, false, A5_LEFT_POS_X, {0x04, 0xE8}},
        // 2000 - 45 (rotated centre offset) - 3500 (height offset) = -1545.
        FieldCase{"LeftYWithHeightOffset", leftYWithHeight, false, A5_LEFT_POS_Y, {0xFA, 0xF7}},
        FieldCase{"HeightOffset", leftYWithHeight, true, A6_HEIGHT_OFFSET, {0xF2, 0x54}},
        // Measured: z = 3000 + 755; derived: z = 3000 - 755.
        FieldCase{"LeftZMeasured", leftZMeasured, false, A5_LEFT_POS_Z, {0x0F, 0xAB}},
        FieldCase{"LeftZDerived", leftZDerived, false, A5_LEFT_POS_Z, {0x09, 0xC5}},
        FieldCase{"RightX", rightX, false, A5_RIGHT_POS_X, {0xFE, 0x0C}},
        // q0 = -11585, q1 = q2 = 0, q3 = 11585.
        FieldCase{"HeadQuarterTurn",
                  headQuarterTurnAboutY,
                  true,
                  A6_HMD_Q0,
                  {0xD3, 0xBF, 0, 0, 0, 0, 0x2D, 0x41}},
        // 1 rad/s = 57 whole degrees = 912 sixteenths; z is written inverted.
        FieldCase{"HeadRateX", headRates, true, A6_HMD_ANG_X, {0x04, 0x90}},
        FieldCase{"HeadRateZInverted", headRates, true, A6_HMD_ANG_Z, {0xFC, 0x70}},
        FieldCase{"HeadVelocityZKeepsSign", headVelocityZ, true, A6_HMD_VEL_Z, {0xFF, 0x06}},
        FieldCase{"HeadStatus", headStatus, true, A6_HMD_STATUS, {0x83}},
        // The centre (0, 0.065, 0.06) unrotated is added back: y 16650, z -600.
        FieldCase{"HeadCentreY", headCentre, true, A6_HMD_POS_Y, {0x41, 0x0A}},
        FieldCase{"HeadCentreZ", headCentre, true, A6_HMD_POS_Z, {0xFE, 0xA8}},
        FieldCase{"RightVelocityInA6", rightVelocityX, true, A6_RIGHT_VEL_X, {0x06, 0xDC}},
        // -2 rad/s = -114.6 degrees/s, written inverted and rounded: 115 * 16.
        FieldCase{"RightRateZInA6", rightRateZ, true, A6_RIGHT_ANG_Z, {0x07, 0x30}},
        FieldCase{"Channel", channel1234, true, A6_CHANNEL_KEY, {0x12, 0x34}},
        FieldCase{"ChannelMinusOne", channelMinusOne, true, A6_CHANNEL_KEY, {0x00, 0xFF}},
        FieldCase{"Touchpad", leftTouchpad, false, A5_LEFT_TOUCHPAD_X, {0x40, 0xC0}},
        FieldCase{"TouchpadCentre", nothing, false, A5_RIGHT_TOUCHPAD_X, {0x80, 0x80}},
        FieldCase{"InputBytes", inputBytes, false, A5_LEFT_BUTTONS, {0x0A, 0xC8, 0x80, 0x80, 33}},
        FieldCase{"RightBatteryPlain", rightBattery, false, A5_RIGHT_BATTERY, {254}},
        FieldCase{"MeasuredTriples", nothing, true, A6_VARIANT, {3, 0, 0}},
        FieldCase{"MeasuredLeftTriple", nothing, false, A5_LEFT_VARIANT, {0, 0, 0}},
        FieldCase{"MeasuredLeftStatus", nothing, false, A5_LEFT_STATUS, {3}},
        FieldCase{"DerivedVariant2UsesA6Triple", derivedVariant2, true, A6_VARIANT, {2, 1, 0}},
        FieldCase{
            "DerivedVariant2LeavesLeftTriple", derivedVariant2, false, A5_LEFT_VARIANT, {0, 0, 0}},
        FieldCase{
            "DerivedVariant3UsesLeftTriple", derivedVariant3, false, A5_LEFT_VARIANT, {2, 1, 0}},
        // The left triple's (1, 0) adds 2 to the published status: the byte carries 1.
        FieldCase{"DerivedLeftStatusByte", derivedVariant3, false, A5_LEFT_STATUS, {1}},
        FieldCase{"DerivedRightTriple", derivedRightTriple, false, A5_RIGHT_VARIANT, {2, 1, 0}},
        FieldCase{"DerivedRightStatusByte", derivedRightTriple, true, A6_RIGHT_STATUS, {1}},
        FieldCase{"BaseBatteryVariant2", baseBatteryVariant2, true, A6_BASE_BATTERY_V2, {200, 0}},
        FieldCase{"BaseBatteryVariant4", baseBatteryVariant4, true, A6_BASE_BATTERY_V2, {0, 200}}),
    caseName<FieldCase>);

// The rates and position set here give nearby fields non-zero bytes, so a write that spilled into
// a gap would be caught.
TEST(KitSimBytes, UnreadBytesStayZero) {
    KitSimFrame frame = kitSimDefaultFrame();
    leftX(&frame);
    headRates(&frame);
    const Pair p = writePlain(frame);
    for (int offset = 36; offset <= 41; ++offset) EXPECT_EQ(p.a5[offset], 0) << "A5 " << offset;
    for (int offset : {14, 15, 16, 17, 18, 19, 20, 30, 31, 34, 35, 36, 54, 55}) {
        EXPECT_EQ(p.a6[offset], 0) << "A6 " << offset;
    }
}

// Every pair value of the byte rule's range is written so that the library's own byte rule
// reads it back.
TEST(KitSimBytes, PairValuesReadBackThroughTheByteRule) {
    uint8_t bytes[2];
    for (int32_t v = KIT_SIM_PAIR_MIN; v <= KIT_SIM_PAIR_MAX; ++v) {
        // ASSERT ends the test at the first bad value; EXPECT could print tens of thousands of
        // failures.
        ASSERT_EQ(kitSimPutPair(bytes, 0, v), 0);
        ASSERT_EQ(charToInt(bytes, 0, 2), v) << "value " << v;
    }
    // One step past either end returns 1, for one inexact field, and still writes the end of the
    // range rather than wrapping round.
    EXPECT_EQ(kitSimPutPair(bytes, 0, KIT_SIM_PAIR_MAX + 1), 1);
    EXPECT_EQ(charToInt(bytes, 0, 2), KIT_SIM_PAIR_MAX);
    EXPECT_EQ(kitSimPutPair(bytes, 0, KIT_SIM_PAIR_MIN - 1), 1);
    EXPECT_EQ(charToInt(bytes, 0, 2), KIT_SIM_PAIR_MIN);
}

// ---- What does not fit is clamped and counted ----

struct ClampCase {
    const char* name;
    void (*setup)(KitSimFrame*);
    bool inA6;
    int offset;
    Bytes expected;
};

void PrintTo(const ClampCase& c, std::ostream* out) {
    *out << c.name;
}

// 4.0 would be 40000 units, but the largest pair, 0x7F 0x7F, is 127 * 256 + 127 = 32639.
void tooFar(KitSimFrame* f) {
    f->left.pose.pos.x = 4.0f;
}
// -40 would be -40000, below the smallest pair, 0x80 0x80, which is -128 * 256 - 128 = -32896.
void tooFast(KitSimFrame* f) {
    f->hmd.velocity.x = -40.0f;
}
// A NaN has no nearest value, so zero is written and the field is counted as inexact.
void notANumber(KitSimFrame* f) {
    f->right.pose.velocity.y = std::nanf("");
}
void touchpadEdge(KitSimFrame* f) {
    f->left.touchpad.x = 1.0f;
}
// A quaternion of length zero cannot be normalised; all eight bytes become 0 and the four
// components count as one inexact field.
void zeroQuaternion(KitSimFrame* f) {
    f->hmd.rot = BrixQuatXYZW{0, 0, 0, 0};
}
// Variant 3 is the default here, so the request cannot be met. The fallback counts as inexact even
// though no number was clamped.
void a6TripleWithVariant3(KitSimFrame* f) {
    f->frameMode = 1;
    f->derivedTriple = KIT_SIM_TRIPLE_A6;
}
// The status is one signed byte, so -200 stops at -128, which is 0x80.
void statusTooLow(KitSimFrame* f) {
    f->hmd.status = -200;
}

class KitSimClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(KitSimClamp, CountsTheFieldAndWritesTheNearestValue) {
    const ClampCase& c = GetParam();
    KitSimFrame frame = kitSimDefaultFrame();
    c.setup(&frame);
    int32_t inexact = 0;
    const Pair p = writePlain(frame, &inexact);
    // Exactly 1, so the case's own field is counted and nothing else in the default frame is.
    EXPECT_EQ(inexact, 1);
    EXPECT_EQ(at(c.inA6 ? p.a6 : p.a5, c.offset, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clamps, KitSimClamp,
    ::testing::Values(
        ClampCase{"PositionBeyondRange", tooFar, false, A5_LEFT_POS_X, {0x7F, 0x7F}},
        ClampCase{"VelocityBeyondRange", tooFast, true, A6_HMD_VEL_X, {0x80, 0x80}},
        ClampCase{"NotANumberWritesZero", notANumber, true, A6_RIGHT_VEL_Y, {0, 0}},
        // 1.0 would be the dead value 0; the nearest live byte is 1 (0.9921875).
        ClampCase{"TouchpadEdge", touchpadEdge, false, A5_LEFT_TOUCHPAD_X, {1}},
        ClampCase{"ZeroQuaternion", zeroQuaternion, true, A6_HMD_Q0, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Only variant 2 lets the A6 triple read (2, 1, 0): the left triple is used instead.
        ClampCase{"A6TripleNeedsVariant2", a6TripleWithVariant3, false, A5_LEFT_VARIANT, {2, 1, 0}},
        ClampCase{"StatusBeyondByte", statusTooLow, true, A6_HMD_STATUS, {0x80}}),
    caseName<ClampCase>);

// ---- Enciphering ----

TEST(KitSimCipher, EnciphersOnlyTheBlockAndDeciphersBack) {
    KitSimFrame frame = kitSimDefaultFrame();
    frame.right.touchpad = BrixVector2{0.25f, -0.75f};
    frame.right.battery = 77;
    frame.hmd.angularVelocity.z = 3.0f;
    const Pair plain = writePlain(frame);
    Pair wire;
    EXPECT_EQ(kitSimWriteFrame(&frame, wire.a5, wire.a6), 0);

    // The enciphered block is the 60 bytes from 1 to 60; the marker at 0 and the last three bytes
    // travel as they are.
    for (int offset : {0, 61, 62, 63}) {
        EXPECT_EQ(wire.a5[offset], plain.a5[offset]) << "A5 " << offset;
        EXPECT_EQ(wire.a6[offset], plain.a6[offset]) << "A6 " << offset;
    }
    EXPECT_NE(std::memcmp(wire.a5 + 1, plain.a5 + 1, 60), 0);
    EXPECT_NE(std::memcmp(wire.a6 + 1, plain.a6 + 1, 60), 0);
    // Deciphers in place, so from here on wire should equal the plain reports byte for byte.
    btea_decrpyt(wire.a5 + REPORT_CIPHER_OFFSET);
    btea_decrpyt(wire.a6 + REPORT_CIPHER_OFFSET);
    EXPECT_EQ(std::memcmp(wire.a5, plain.a5, REPORT_SIZE), 0);
    EXPECT_EQ(std::memcmp(wire.a6, plain.a6, REPORT_SIZE), 0);
}

TEST(KitSimCipher, ForeignKeyDoesNotDecipherHereAndLeavesTheKeyAsItWas) {
    // The library's key is a global that enciphering and deciphering here share. Were the foreign
    // key left in it, the decipher call below would succeed and later tests would run with the
    // wrong key.
    uint32_t keyBefore[4];
    std::memcpy(keyBefore, key, sizeof keyBefore);
    const Pair plain = writePlain(kitSimDefaultFrame());
    Pair foreign = plain;
    kitSimEncipherForeign(foreign.a5, foreign.a6);
    EXPECT_EQ(std::memcmp(keyBefore, key, sizeof keyBefore), 0);

    btea_decrpyt(foreign.a6 + REPORT_CIPHER_OFFSET);
    // A foreign frame still carries the right marker, so the marker alone cannot tell it from one
    // of ours; the difference shows in the deciphered block.
    EXPECT_EQ(foreign.a6[A6_MARKER], REPORT_MARKER_A6);  // plain byte
    EXPECT_NE(std::memcmp(foreign.a6 + 1, plain.a6 + 1, 60), 0);
}

// ---- The scenario's records ----

struct Record {
    int64_t timestamp;
    Pair pair;
};

// Sizes the list from the scenario's own count, then fills each record by index. A record that
// returns non-zero fails the test but does not stop the playing.
std::vector<Record> play(const KitSimScenario& s) {
    std::vector<Record> records(kitSimScenarioRecordCount(&s));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(kitSimScenarioRecord(&s, static_cast<int32_t>(i), &records[i].timestamp,
                                       records[i].pair.a5, records[i].pair.a6),
                  0)
            << "record " << i;
    }
    return records;
}

// One second at the default 60 Hz gives the 60 records expected below.
TEST(KitSimScenario, SameSettingsGiveTheSameRecords) {
    KitSimScenario s = kitSimScenarioDefaults();
    s.seconds = 1.0;
    const std::vector<Record> first = play(s);
    const std::vector<Record> second = play(s);
    ASSERT_EQ(first.size(), 60u);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].timestamp, second[i].timestamp);
        EXPECT_EQ(std::memcmp(&first[i].pair, &second[i].pair, sizeof(Pair)), 0) << i;
    }
    s.seed = 2;
    const std::vector<Record> reseeded = play(s);
    int moved = 0;
    // Counts the timestamps that differ. One is enough, as two seeds may give the same jitter for
    // some records.
    for (size_t i = 0; i < first.size(); ++i) moved += reseeded[i].timestamp != first[i].timestamp;
    EXPECT_GT(moved, 0);
}

TEST(KitSimScenario, TimestampsKeepOrderWithinTheJitter) {
    KitSimScenario s = kitSimScenarioDefaults();
    s.seconds = 2.0;
    s.jitterMicros = 8000;  // just below half of 16,667 us
    ASSERT_TRUE(kitSimScenarioValid(&s));
    const std::vector<Record> records = play(s);
    for (size_t i = 0; i < records.size(); ++i) {
        // The time without jitter: at 60 Hz, record 3 is due 3 * 1e6 / 60 = 50,000 us after the
        // start.
        const double nominal = s.startMicros + i * 1e6 / s.rateHz;
        // The extra half microsecond allows for rounding the time to a whole number.
        EXPECT_LE(std::fabs(records[i].timestamp - nominal), 8000.5) << i;
        if (i > 0) {
            // Neighbours can move towards each other by at most about 16,000 us of the 16,667
            // between them, so the order is strict.
            EXPECT_GT(records[i].timestamp, records[i - 1].timestamp) << i;
        }
    }
}

// One row of settings laid over the scenario defaults; a setting not listed here keeps its
// default.
struct ValidityCase {
    const char* name;
    double seconds;
    double rateHz;
    int32_t jitterMicros;
    int32_t badMarkerEvery;
    bool valid;
};

void PrintTo(const ValidityCase& c, std::ostream* out) {
    *out << c.name;
}

class KitSimScenarioSettings : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(KitSimScenarioSettings, AreCheckedBeforePlaying) {
    const ValidityCase& c = GetParam();
    KitSimScenario s = kitSimScenarioDefaults();
    s.seconds = c.seconds;
    s.rateHz = c.rateHz;
    s.jitterMicros = c.jitterMicros;
    s.badMarkerEvery = c.badMarkerEvery;
    EXPECT_EQ(kitSimScenarioValid(&s) != 0, c.valid);
}

// The limit on jitter is exclusive: at 100 Hz the period is 10,000 us, so 4999 passes and 5000
// does not. At exactly half, two neighbours could meet at the same time. A NaN rate must be
// refused too, though every ordered comparison with it is false.
INSTANTIATE_TEST_SUITE_P(
    Settings, KitSimScenarioSettings,
    ::testing::Values(ValidityCase{"Defaults", 6, 60, 300, 0, true},
                      ValidityCase{"JitterJustBelowHalfPeriod", 1, 100, 4999, 0, true},
                      ValidityCase{"JitterAtHalfPeriod", 1, 100, 5000, 0, false},
                      ValidityCase{"NegativeJitter", 1, 60, -1, 0, false},
                      ValidityCase{"ZeroLength", 0, 60, 0, 0, false},
                      ValidityCase{"NotANumberRate", 1, std::nan(""), 0, 0, false},
                      ValidityCase{"NegativeFaultPeriod", 1, 60, 0, -3, false}),
    caseName<ValidityCase>);

// The scenario's pairs go through the real intake: every one is accepted in the mode asked
// for, and the fault option places its wrong marker on every Nth record only.
class KitSimScenarioIntake : public ::testing::TestWithParam<int> {};

TEST_P(KitSimScenarioIntake, EveryRecordIsAcceptedInTheModeAskedFor) {
    KitSimScenario s = kitSimScenarioDefaults();
    s.seconds = 1.0;
    s.frameMode = static_cast<uint8_t>(GetParam());
    // Every fifth of the 60 records gets the wrong marker: 12 are dropped and 48 decode.
    s.badMarkerEvery = 5;
    for (const Record& r : play(s)) {
        SendReportPair(r.pair.a5, REPORT_SIZE, r.pair.a6, REPORT_SIZE);
    }
    const IntakeDiagnostics d = GetIntakeDiagnostics();
    EXPECT_EQ(d.received, 60u);
    EXPECT_EQ(d.droppedMarker, 12u);
    EXPECT_EQ(s.frameMode ? d.decodedDerived : d.decodedMeasured, 48u);
    // The counters are unsigned, so a sum of 0 means that each of the three is 0.
    EXPECT_EQ(d.droppedArray + d.droppedChannel + d.droppedVariant, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KitSimScenarioIntake, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& mode) {
                             return std::string(mode.param ? "Derived" : "Measured");
                         });

// ---- Round trip: simulated frame -> native intake -> store ----
// What the decoders make of the simulator's reports matches the states it was given, within
// the documented rounding. These complement, never replace, the decoders' literal-byte tests.

namespace roundtrip {

// A position unit is 0.0001, so rounding alone can be off by 0.00005.
constexpr float kPositionTolerance = 0.00006f;  // half a report unit plus float rounding
constexpr float kOrientationTolerance = 0.0001f;
// Velocities are written in thousandths, so this is half a step.
constexpr float kVelocityTolerance = 0.0005f;
// Rates go out as whole degrees; half a degree is 0.00873 radians.
constexpr float kRateTolerance = 0.0088f;  // half a degree per second
// A touchpad step is 1/128, about 0.0078, and half of it 0.0039.
constexpr float kAxisTolerance = 0.004f;   // half a touchpad step

struct RoundTripCase {
    const char* name;
    void (*setup)(KitSimFrame*);
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

// The axis need not have unit length, but it must not be zero, as it is divided by its length.
// Degrees times pi / 360 is half the angle in radians: 90 degrees about (0, 1, 0) gives y = w =
// 0.7071.
BrixQuatXYZW aboutAxis(float x, float y, float z, float degrees) {
    const float n = std::sqrt(x * x + y * y + z * z);
    const float half = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(half) / n;
    return BrixQuatXYZW{x * s, y * s, z * s, std::cos(half)};
}

// Values differ between axes and between the two controllers, so a swapped component or side
// cannot pass. The other moving cases build on this one and change the mode, the triple, the
// status or the rotations.
void moving(KitSimFrame* f) {
    f->baseStationY = 0.35f;
    f->hmd.pos = BrixVector3{0.12f, 1.62f, -0.31f};
    f->hmd.rot = aboutAxis(0.2f, 1.0f, 0.1f, 40.0f);
    f->hmd.velocity = BrixVector3{0.3f, -0.05f, 0.8f};
    f->hmd.angularVelocity = BrixVector3{0.5f, -1.2f, 2.0f};
    f->hmdTrackingCenter = BrixVector3{0.0f, 0.065f, 0.06f};
    f->left.pose.pos = BrixVector3{-0.3f, 1.05f, -0.45f};
    f->left.pose.rot = aboutAxis(1.0f, 0.3f, -0.2f, 75.0f);
    f->left.pose.velocity = BrixVector3{-0.7f, 0.2f, 1.1f};
    f->left.pose.angularVelocity = BrixVector3{3.0f, 0.0f, -4.5f};
    f->right.pose.pos = BrixVector3{0.28f, 0.98f, -0.5f};
    f->right.pose.rot = aboutAxis(-0.4f, 0.2f, 1.0f, 150.0f);
    f->right.pose.velocity = BrixVector3{0.1f, 1.3f, -0.6f};
    f->right.pose.angularVelocity = BrixVector3{-2.0f, 1.0f, 0.7f};
    f->left.touches = 1;
    f->left.touchpad = BrixVector2{0.3f, -0.6f};
    f->right.touchpad = BrixVector2{-0.25f, 0.9f};
    f->right.buttons = 1;  // touchpad press, +y dominates
    f->left.battery = 50;
    f->right.battery = 20;
}

void stillMeasured(KitSimFrame*) {}
void movingMeasured(KitSimFrame* f) {
    moving(f);
}
void movingDerived(KitSimFrame* f) {
    moving(f);
    f->frameMode = 1;
}
// The mode is set first and the variant then moved to 2, which lets the A6 triple carry the
// derived mark.
void derivedByTheA6Triple(KitSimFrame* f) {
    movingDerived(f);
    f->variant = 2;
}
void derivedByTheRightTriple(KitSimFrame* f) {
    movingDerived(f);
    f->derivedTriple = KIT_SIM_TRIPLE_RIGHT;
}
// A lost status and a flat battery must not disturb the rest: the poses are still compared in
// full, while the left controller is expected to be disconnected.
void lostAndFlat(KitSimFrame* f) {
    moving(f);
    f->left.pose.status = 0;
    f->right.pose.status = 1;
    f->left.battery = 0;
    f->baseBattery = 255;
}
// A half turn about x leaves w at about 0, and -120 degrees about y gives y = -0.866 with w = 0.5,
// far from the identity where a sign or order mistake could hide.
void upsideDownDerived(KitSimFrame* f) {
    movingDerived(f);
    f->left.pose.rot = aboutAxis(1.0f, 0.0f, 0.0f, 180.0f);
    f->right.pose.rot = aboutAxis(0.0f, 1.0f, 0.0f, -120.0f);
}

void expectNear(const BrixVector3& actual, const BrixVector3& expected, float tolerance,
                const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Scales the expected quaternion to unit length, since aboutAxis works in floats. The signs are
// compared as they stand: q and -q are the same rotation, but the negated form fails here.
void expectOrientation(const BrixQuatXYZW& actual, BrixQuatXYZW expected, const char* what) {
    const float n = std::sqrt(expected.x * expected.x + expected.y * expected.y +
                              expected.z * expected.z + expected.w * expected.w);
    EXPECT_NEAR(actual.x, expected.x / n, kOrientationTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y / n, kOrientationTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z / n, kOrientationTolerance) << what;
    EXPECT_NEAR(actual.w, expected.w / n, kOrientationTolerance) << what;
}

void expectPose(const TrackedDevicePose& actual, const KitSimPose& expected, bool velocities,
                const char* what) {
    expectNear(actual.pos, expected.pos, kPositionTolerance, what);
    expectOrientation(actual.rot, expected.rot, what);
    // In derived mode the byte of the marking controller is 2 lower than its status, so this also
    // checks that the decoder adds the 2 back.
    EXPECT_EQ(actual.status, expected.status) << what;
    if (velocities) {
        expectNear(actual.vecVelocity, expected.velocity, kVelocityTolerance, what);
        expectNear(actual.vecAngularVelocity, expected.angularVelocity, kRateTolerance, what);
    }
}

class KitSimRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(KitSimRoundTrip, DecodesToTheSimulatedStates) {
    KitSimFrame f = kitSimDefaultFrame();
    GetParam().setup(&f);
    // The library must use the same centre as the frame: the simulator adds the rotated offset to
    // the positions and the decoders take it out again. With different centres the positions would
    // not match.
    SetHmdTrackingCenter(f.hmdTrackingCenter.x, f.hmdTrackingCenter.y, f.hmdTrackingCenter.z);
    Pair wire;
    // A non-zero count would mean a clamped field, which could not come back as it was given.
    ASSERT_EQ(kitSimWriteFrame(&f, wire.a5, wire.a6), 0);
    SendReportPair(wire.a5, REPORT_SIZE, wire.a6, REPORT_SIZE);
    const IntakeDiagnostics d = GetIntakeDiagnostics();
    // Stops here if the pair was dropped or decoded in the other mode, since the published states
    // below would then say nothing about this frame.
    ASSERT_EQ(f.frameMode ? d.decodedDerived : d.decodedMeasured, 1u);

    const TrackedDevicePose hmd = getRawPoseByDeviceType(DEVICE_TYPE_HMD);
    expectPose(hmd, f.hmd, true, "hmd");
    EXPECT_TRUE(hmd.bDeviceIsConnected);
    // Derived-mode controller velocities come from the motion, not from the report: the first
    // frame outside a hold publishes zeros, so only measured mode compares them.
    const bool measured = f.frameMode == 0;
    const TrackedDevicePose left = brixtest::publishedControllerPose(Side::Left);
    const TrackedDevicePose right = brixtest::publishedControllerPose(Side::Right);
    expectPose(left, f.left.pose, measured, "left");
    expectPose(right, f.right.pose, measured, "right");
    // A battery of 0 marks the controller as disconnected, which lostAndFlat uses on the left; the
    // right one has charge in every case.
    EXPECT_EQ(left.bDeviceIsConnected, f.left.battery > 0);
    EXPECT_TRUE(right.bDeviceIsConnected);

    const TrackedDevicePose base = getRawPoseByDeviceType(DEVICE_TYPE_BASE_STATION);
    EXPECT_NEAR(base.pos.y, f.baseStationY, kPositionTolerance);
    // The connection follows the decoded battery level, not the raw byte, so the expected value
    // goes through getBattery as well.
    EXPECT_EQ(base.bDeviceIsConnected, getBattery(f.baseBattery) > 0);

    const KitSimController* controllers[2] = {&f.left, &f.right};
    for (int side = 0; side < 2; ++side) {
        const KitSimController& c = *controllers[side];
        // Device types 1 and 2 are the left and right controllers, in the order of the array
        // above.
        const ControllerState s = getRawControllerStatesByDeviceType(1 + side);
        EXPECT_NEAR(s.touchpadAxis.x, c.touchpad.x, kAxisTolerance) << side;
        EXPECT_NEAR(s.touchpadAxis.y, c.touchpad.y, kAxisTolerance) << side;
        EXPECT_EQ(s.touches, c.touches) << side;
        EXPECT_EQ(getRawElectricityByDeviceType(1 + side), getBattery(c.battery)) << side;
    }
    // A touchpad press whose y dominates adds 256.
    EXPECT_EQ(getRawControllerStatesByDeviceType(DEVICE_TYPE_RIGHT_CONTROLLER).buttons,
              f.right.buttons == 1 ? 257 : f.right.buttons);
}

// Covers both modes, all three triples that can mark derived mode, a lost and flat controller, and
// large rotations. StillKit runs the default frame unchanged, so a failure there points at the
// basic path rather than at motion.
INSTANTIATE_TEST_SUITE_P(
    Frames, KitSimRoundTrip,
    ::testing::Values(RoundTripCase{"StillKit", stillMeasured},
                      RoundTripCase{"MovingMeasured", movingMeasured},
                      RoundTripCase{"MovingDerived", movingDerived},
                      RoundTripCase{"DerivedByTheA6Triple", derivedByTheA6Triple},
                      RoundTripCase{"DerivedByTheRightTriple", derivedByTheRightTriple},
                      RoundTripCase{"TrackingLostBatteryFlat", lostAndFlat},
                      RoundTripCase{"FarFromIdentity", upsideDownDerived}),
    caseName<RoundTripCase>);

}  // namespace roundtrip

}  // namespace
