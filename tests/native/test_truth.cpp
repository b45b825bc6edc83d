// The truth file: writer and reader agree, the reader refuses every malformed file with the
// fault and its offset and survives damaged ones, and the comparator measures a pose query and
// the held sample against a synthetic truth whose errors are known.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "truth/compare.h"
#include "truth/truth.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Time of step 0 in microseconds. The helpers subtract it as an integer before scaling to seconds:
// a double holding 1.7e9 seconds resolves only about 0.24 microseconds, which would blur the
// motion.
constexpr int64_t kStart = INT64_C(1700000000000000);

// Synthetic motion: the head moves along +x at 1 m/s and turns about y at 90 degrees/s; the
// controllers stand still, the right one untracked from 0.5 s to 0.6 s; the base at y 0.35.
TruthPose synthetic(int device, double seconds) {
    TruthPose p{};
    p.tracked = 1;
    switch (device) {
        case 0: {
            // A quaternion holds the sine and cosine of half the turn. 90 degrees/s is pi/2 rad/s,
            // so at 1 s half is pi/4 and y and w are both about 0.7071.
            const double half = 0.5 * (kPi / 2) * seconds;
            p.pos = BrixVector3{static_cast<float>(seconds), 1.6f, 0.0f};
            p.rot = BrixQuatXYZW{0.0f, static_cast<float>(std::sin(half)), 0.0f,
                                 static_cast<float>(std::cos(half))};
            break;
        }
        case 1:
        case 2:
            p.pos = BrixVector3{device == 1 ? -0.2f : 0.2f, 1.0f, -0.3f};
            p.rot = BrixQuatXYZW{0.0f, 0.0f, 0.0f, 1.0f};
            // The span is half open: the step at 0.500 s is untracked, the one at 0.600 s is
            // tracked again. Position and rotation stay filled in while tracking is lost.
            if (device == 2 && seconds >= 0.5 && seconds < 0.6) p.tracked = 0;
            break;
        default:
            p.pos = BrixVector3{0.0f, 0.35f, 0.0f};
            // All four components are zero, which is no rotation at all, unlike the controllers'
            // identity with w = 1. The tests below rely on it to see that the base gets no
            // orientation error and that interpolation leaves it zero.
            p.rot = BrixQuatXYZW{0.0f, 0.0f, 0.0f, 0.0f};
    }
    return p;
}

// The 1000 microsecond step must match the k * 0.001 seconds with which the callers compute their
// poses. The version is not set here, yet ReadsBackWhatWasWritten expects TRUTH_VERSION in the
// file.
TruthHeader headerOf(uint32_t steps, uint32_t records) {
    TruthHeader h{};
    h.stepMicros = 1000;
    h.firstMicros = kStart;
    h.stepCount = steps;
    h.recordCount = records;
    h.hmdTrackingCenter = BrixVector3{0.0f, 0.094f, 0.048f};
    h.hmdType = 1;
    std::snprintf(h.scenario, sizeof h.scenario, "synthetic");
    return h;
}

// A file of this test's own: the cases run in parallel processes.
std::string tempPath(const char* name) {
    // GoogleTest gives a null pointer here when no test is running, so tempPath may be called from
    // a test body or SetUp but not from a static initialiser.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : test) {
        // Names of parameterised tests contain slashes, such as Faults/TruthReject, which would
        // otherwise be taken as directories that do not exist.
        if (c == '/') c = '_';
    }
    return ::testing::TempDir() + "/" + test + "." + std::to_string(getpid()) + "." + name;
}

// A truth of `steps` 1 ms steps of the synthetic motion and `records` records, as file bytes.
std::vector<uint8_t> syntheticFile(uint32_t steps, uint32_t records) {
    const std::string path = tempPath("synthetic.truth");
    TruthWriter w;
    const TruthHeader h = headerOf(steps, records);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns something.
    EXPECT_EQ(truthWriterOpen(&w, path.c_str(), &h), 1);
    // Steps go in first, then records, and both numbers must match the header;
    // WriterRefusesBrokenPromises shows that the close fails otherwise.
    for (uint32_t k = 0; k < steps; ++k) {
        TruthPose poses[TRUTH_DEVICES];
        for (int d = 0; d < TRUTH_DEVICES; ++d) poses[d] = synthetic(d, k * 0.001);
        truthWriterStep(&w, poses);
    }
    for (uint32_t i = 0; i < records; ++i) {
        // Samples come 16,667 microseconds apart and arrive 4,000 after they were taken. Record 1
        // is sampled at kStart + 32667 and arrives at kStart + 36667. Even records carry the
        // decoded flag, so record 1 has flags 0 and record 2 has it set.
        const TruthRecord r{kStart + 20000 + i * 16667, kStart + 16000 + i * 16667,
                            i % 2 == 0 ? uint32_t{TRUTH_RECORD_DECODED} : 0u};
        truthWriterRecord(&w, &r);
    }
    EXPECT_EQ(truthWriterClose(&w), 1);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(loadFileBounded(path.c_str(), &bytes, &error, TRUTH_MAX_FILE_BYTES)) << error;
    return bytes;
}

// The callers keep the byte vector alive for as long as they use the view; keep that order when
// adding a test, since later reads are given the view alone.
TruthView parsed(const std::vector<uint8_t>& bytes) {
    TruthView view{};
    TruthError error{};
    EXPECT_EQ(truthParse(bytes.data(), bytes.size(), &view, &error), TRUTH_OK) << error.message;
    return view;
}

TEST(TruthFile, ReadsBackWhatWasWritten) {
    // 1001 steps of 1 ms include both ends, so the truth covers 0 to 1.000 s and its last step
    // lies at kStart + 1000000.
    const std::vector<uint8_t> bytes = syntheticFile(1001, 3);
    ASSERT_EQ(bytes.size(), truthFileBytes(1001, 3));
    const TruthView view = parsed(bytes);
    const TruthHeader& h = view.header;
    EXPECT_EQ(h.version, TRUTH_VERSION);
    EXPECT_EQ(h.stepMicros, 1000u);
    EXPECT_EQ(h.firstMicros, kStart);
    EXPECT_EQ(h.stepCount, 1001u);
    EXPECT_EQ(h.recordCount, 3u);
    EXPECT_FLOAT_EQ(h.hmdTrackingCenter.y, 0.094f);
    EXPECT_EQ(h.hmdType, 1);
    EXPECT_STREQ(h.scenario, "synthetic");

    TruthPose poses[TRUTH_DEVICES];
    // truthStep returns the time of the step and fills all four poses. Step 250 is 0.25 s in,
    // which at 1 m/s puts the head at x = 0.25.
    EXPECT_EQ(truthStep(&view, 250, poses), kStart + 250000);
    EXPECT_FLOAT_EQ(poses[0].pos.x, 0.25f);
    EXPECT_FLOAT_EQ(poses[3].pos.y, 0.35f);
    EXPECT_EQ(poses[3].rot.w, 0.0f);
    const TruthRecord r = truthRecord(&view, 1);
    EXPECT_EQ(r.arrivalMicros, kStart + 20000 + 16667);
    EXPECT_EQ(r.sampleMicros, kStart + 16000 + 16667);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(truthRecord(&view, 2).flags, uint32_t{TRUTH_RECORD_DECODED});
}

TEST(TruthFile, InterpolatesBetweenStepsAndStopsAtTheEnds) {
    const std::vector<uint8_t> bytes = syntheticFile(1001, 0);
    const TruthView view = parsed(bytes);
    TruthPose p;
    // Halfway between two steps: linear position, spherical orientation.
    ASSERT_TRUE(truthPoseAt(&view, 0, kStart + 400500, &p));
    const TruthPose exact = synthetic(0, 0.4005);
    EXPECT_NEAR(p.pos.x, exact.pos.x, 1e-6);
    EXPECT_LT(truthOrientationErrorDeg(&p, &exact), 1e-3);
    // Tracked only where both neighbouring steps are.
    ASSERT_TRUE(truthPoseAt(&view, 2, kStart + 499500, &p));
    // 499.5 ms lies between step 499, tracked, and step 500, untracked, so the answer is
    // untracked. 600 ms falls exactly on step 600, and the untracked step 599 before it must not
    // count.
    EXPECT_EQ(p.tracked, 0);
    ASSERT_TRUE(truthPoseAt(&view, 2, kStart + 600000, &p));
    EXPECT_EQ(p.tracked, 1);
    // The base station's zero rotation stays zero.
    ASSERT_TRUE(truthPoseAt(&view, 3, kStart + 10, &p));
    EXPECT_EQ(p.rot.w, 0.0f);

    EXPECT_TRUE(truthPoseAt(&view, 0, kStart + 1000000, &p));  // the last step itself
    EXPECT_FALSE(truthPoseAt(&view, 0, kStart + 1000001, &p));
    EXPECT_FALSE(truthPoseAt(&view, 0, kStart - 1, &p));
    // Devices are numbered 0 to 3; the first index past the end and a negative one are refused
    // even at a time the truth covers.
    EXPECT_FALSE(truthPoseAt(&view, 4, kStart, &p));
    EXPECT_FALSE(truthPoseAt(&view, -1, kStart, &p));
    // Times at the clock's ends, from the earliest start the reader takes: outside the steps,
    // without the distance from the start overflowing.
    TruthView early = view;
    // From this start, INT64_MAX is 2^62 + 2^63 - 1 away, more than a signed 64-bit value holds. A
    // plain subtraction would overflow, and could make the time look as if it lay before the start
    // or inside the steps.
    early.header.firstMicros = INT64_MIN / 2;
    EXPECT_FALSE(truthPoseAt(&early, 0, INT64_MAX, &p));
    EXPECT_FALSE(truthPoseAt(&early, 0, INT64_MIN, &p));
}

TEST(TruthFile, WriterRefusesBrokenPromises) {
    const std::string path = tempPath("broken.truth");
    TruthPose poses[TRUTH_DEVICES];
    for (int d = 0; d < TRUTH_DEVICES; ++d) poses[d] = synthetic(d, 0);
    const TruthRecord r{kStart, kStart, 0};

    TruthWriter w;
    TruthHeader h = headerOf(2, 1);
    ASSERT_EQ(truthWriterOpen(&w, path.c_str(), &h), 1);
    // The header promises 2 steps and 1 record, and in the end both numbers are right. Just the
    // order is wrong, and since the results of the single writes are not looked at, the close has
    // to report it.
    truthWriterStep(&w, poses);
    truthWriterRecord(&w, &r);  // before the last step
    truthWriterStep(&w, poses);
    EXPECT_EQ(truthWriterClose(&w), 0);

    // The same writer is opened again after a failed close and must start afresh. The header still
    // promises 2 steps and 1 record, so this file lacks one of each.
    ASSERT_EQ(truthWriterOpen(&w, path.c_str(), &h), 1);
    truthWriterStep(&w, poses);  // one step short
    EXPECT_EQ(truthWriterClose(&w), 0);

    EXPECT_EQ(truthWriterOpen(&w, "/nonexistent-dir/x.truth", &h), 0);
}

// ---- What the reader refuses ----

void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    // Writes the lowest byte first, as the file stores its numbers: 0x7FC00000 becomes 00 00 C0
    // 7F. The vector must already reach at + 4 bytes, as nothing is grown here.
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct RejectCase {
    const char* name;
    void (*damage)(std::vector<uint8_t>*);
    TruthStatus status;
    // Where the reader reports the fault, which need not be the damaged byte. Bad values are
    // reported at the start of the vector, device block or record that holds them, and a wrong
    // length at the counts.
    uint64_t offset;
};

void PrintTo(const RejectCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr size_t kStep2 = TRUTH_HEADER_SIZE + 2 * TRUTH_STEP_SIZE;  // the third step

void shortHeader(std::vector<uint8_t>* b) {
    // The magic is still whole, but a file too short to hold a header is refused as
    // TRUTH_BAD_MAGIC at offset 0 too.
    b->resize(TRUTH_HEADER_SIZE - 1);
}
void badMagic(std::vector<uint8_t>* b) {
    (*b)[3] = 'Y';
}
void version2(std::vector<uint8_t>* b) {
    (*b)[8] = 2;
}
void threeDevices(std::vector<uint8_t>* b) {
    (*b)[10] = 3;
}
void zeroStep(std::vector<uint8_t>* b) {
    put32(b, 12, 0);
}
void stepTooLong(std::vector<uint8_t>* b) {
    put32(b, 12, TRUTH_MAX_STEP_MICROS + 1);
}
void noSteps(std::vector<uint8_t>* b) {
    put32(b, 24, 0);
}
void oneByteShort(std::vector<uint8_t>* b) {
    // The counts in the header fix the exact length of the file, so one byte missing or one too
    // many is reported at offset 24, where the counts start, and not at the end of the file.
    b->pop_back();
}
void oneByteLong(std::vector<uint8_t>* b) {
    b->push_back(0);
}
void countsOverflowTheLimit(std::vector<uint8_t>* b) {
    // With both counts at 4,294,967,295 the length they call for no longer fits in 32 bits. It has
    // to be refused as a size fault rather than wrap round to something small.
    put32(b, 24, 0xFFFFFFFFu);
    put32(b, 28, 0xFFFFFFFFu);
}
void centreNotFinite(std::vector<uint8_t>* b) {
    // 0x7FC00000 is the bit pattern of a float NaN. It goes into the second component of the
    // centre at 36, while the fault is reported at 32, where the vector begins.
    put32(b, 36, 0x7FC00000u);
}
void nameNotPrintable(std::vector<uint8_t>* b) {
    (*b)[50] = 0x07;
}
void nameAfterPadding(std::vector<uint8_t>* b) {
    (*b)[62] = 'x';  // "synthetic" ends at 57
}
// Flips the lowest bit of the third step's time. kStart + 2000 is even, so the time becomes 1
// microsecond late; a step must lie exactly at the first time plus its index times the step
// length.
void stepOffTheGrid(std::vector<uint8_t>* b) {
    (*b)[kStep2] ^= 1;
}
void positionNotANumber(std::vector<uint8_t>* b) {
    // Past the step's 8-byte time and the head's block comes the left controller; 4 bytes further
    // is its y. The reported offset is the start of that block.
    put32(b, kStep2 + 8 + TRUTH_DEVICE_SIZE + 4, 0x7F800000u);  // left y = infinity
}
void deviceFlagBit(std::vector<uint8_t>* b) {
    (*b)[kStep2 + 8 + 28] = 2;
}
void deviceReserved(std::vector<uint8_t>* b) {
    (*b)[kStep2 + 8 + 3 * TRUTH_DEVICE_SIZE + 31] = 1;
}
// Byte 16 follows the two 8-byte times of the last record and holds its flags. The value 4 sets a
// bit the reader does not accept.
void recordFlagBit(std::vector<uint8_t>* b) {
    (*b)[b->size() - TRUTH_RECORD_SIZE + 16] = 4;
}
void recordReserved(std::vector<uint8_t>* b) {
    (*b)[b->size() - 1] = 1;
}

class TruthReject : public ::testing::TestWithParam<RejectCase> {};

TEST_P(TruthReject, NamesTheFaultAndItsOffset) {
    // The file needs at least three steps for kStep2 and one record for the record faults.
    // kLastRecord is worked out from the same counts, 5 and 2, so change them together.
    std::vector<uint8_t> bytes = syntheticFile(5, 2);
    GetParam().damage(&bytes);
    TruthView view{};
    TruthError error{};
    EXPECT_EQ(truthParse(bytes.data(), bytes.size(), &view, &error), GetParam().status);
    EXPECT_EQ(error.status, GetParam().status);
    EXPECT_EQ(error.offset, GetParam().offset);
    EXPECT_GT(std::strlen(error.message), 0u);
    // Both outputs may be null, and leaving them out must not change the verdict.
    EXPECT_EQ(truthParse(bytes.data(), bytes.size(), nullptr, nullptr), GetParam().status);
}

const size_t kLastRecord = truthFileBytes(5, 2) - TRUTH_RECORD_SIZE;

INSTANTIATE_TEST_SUITE_P(
    Faults, TruthReject,
    ::testing::Values(RejectCase{"ShortHeader", shortHeader, TRUTH_BAD_MAGIC, 0},
                      RejectCase{"BadMagic", badMagic, TRUTH_BAD_MAGIC, 0},
                      RejectCase{"Version2", version2, TRUTH_BAD_VERSION, 8},
                      RejectCase{"ThreeDevices", threeDevices, TRUTH_BAD_DEVICES, 10},
                      RejectCase{"ZeroStep", zeroStep, TRUTH_BAD_STEP, 12},
                      RejectCase{"StepTooLong", stepTooLong, TRUTH_BAD_STEP, 12},
                      RejectCase{"NoSteps", noSteps, TRUTH_BAD_SIZE, 24},
                      RejectCase{"OneByteShort", oneByteShort, TRUTH_BAD_SIZE, 24},
                      RejectCase{"OneByteLong", oneByteLong, TRUTH_BAD_SIZE, 24},
                      RejectCase{"CountsBeyondTheLimit", countsOverflowTheLimit, TRUTH_BAD_SIZE,
                                 24},
                      RejectCase{"CentreNotFinite", centreNotFinite, TRUTH_BAD_VALUE, 32},
                      RejectCase{"NameNotPrintable", nameNotPrintable, TRUTH_BAD_NAME, 50},
                      RejectCase{"NameAfterPadding", nameAfterPadding, TRUTH_BAD_NAME, 62},
                      RejectCase{"StepOffTheGrid", stepOffTheGrid, TRUTH_BAD_TIME, kStep2},
                      RejectCase{"PositionInfinite", positionNotANumber, TRUTH_BAD_VALUE,
                                 kStep2 + 8 + TRUTH_DEVICE_SIZE},
                      RejectCase{"DeviceFlagBit", deviceFlagBit, TRUTH_BAD_VALUE, kStep2 + 8},
                      RejectCase{"DeviceReserved", deviceReserved, TRUTH_BAD_VALUE,
                                 kStep2 + 8 + 3 * TRUTH_DEVICE_SIZE},
                      RejectCase{"RecordFlagBit", recordFlagBit, TRUTH_BAD_VALUE, kLastRecord},
                      RejectCase{"RecordReserved", recordReserved, TRUTH_BAD_VALUE, kLastRecord}),
    [](const ::testing::TestParamInfo<RejectCase>& c) { return std::string(c.param.name); });

// Damaged files (bytes flipped, cut anywhere, fixed seed) never make the reader read outside
// the data (the sanitizer build watches), and whatever it accepts reads back whole.
TEST(TruthFile, SurvivesDamagedFiles) {
    const std::vector<uint8_t> good = syntheticFile(20, 4);
    uint64_t state = 12345;
    auto next = [&state]() {
        // A linear congruential generator with a fixed start, so a failing round comes back on the
        // next run. Its low bits repeat after short periods, which is why the top 31 bits are
        // handed out.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + static_cast<int>(next() % 4);
        // One to four flips. The mask below runs from 1 to 255 and is never 0, so a flip does
        // change its byte, though two flips can hit the same one.
        for (int f = 0; f < flips; ++f)
            bytes[next() % bytes.size()] ^= static_cast<uint8_t>(1 + next() % 255);
        // About one round in four is also cut, to a length between 0 and one byte less than full,
        // so the empty file is among the inputs.
        if (next() % 4 == 0) bytes.resize(next() % bytes.size());
        TruthView view{};
        if (truthParse(bytes.data(), bytes.size(), &view, nullptr) != TRUTH_OK) continue;
        ++accepted;
        TruthPose poses[TRUTH_DEVICES];
        for (uint32_t k = 0; k < view.header.stepCount; ++k) truthStep(&view, k, poses);
        for (uint32_t i = 0; i < view.header.recordCount; ++i) truthRecord(&view, i);
        TruthPose p;
        // 1,500 microseconds after the start lies between two 1 ms steps, so interpolation is
        // exercised as well. The result is not looked at; what counts is that the reading stays
        // inside the data.
        truthPoseAt(&view, 0, view.header.firstMicros + 1500, &p);
    }
    // Flips of pose bits that stay finite are still well-formed files.
    EXPECT_GT(accepted, 0);
}

// ---- The comparator against the synthetic truth ----

struct Fixture {
    TruthView view;
    std::vector<int64_t> instants;
    double positionOffsetM = 0;   // added to the query's answer along x
    int64_t answerLagMicros = 0;  // the query answers for target - lag
    // When false, queryAt returns 0, which the comparator counts under noAnswer.
    bool answer = true;
};

// Answers from the same formula the truth file was written with, so with no lag and no offset the
// error is float rounding alone. The third argument is ignored.
int32_t queryAt(void* context, int32_t device, int64_t, int64_t target, TruthPose* pose) {
    const Fixture& f = *static_cast<Fixture*>(context);
    if (!f.answer) return 0;
    *pose = synthetic(device, (target - f.answerLagMicros - kStart) * 1e-6);
    pose->pos.x += static_cast<float>(f.positionOffsetM);
    return 1;
}

// Carries the index from advanceTo to heldAt, which is not told the instant itself. The comparator
// therefore has to advance before it asks for the held pose.
uint32_t g_instant = 0;
void advanceTo(void*, uint32_t index) {
    g_instant = index;
}

// Holding the last sample: the pose at the instant itself.
int32_t heldAt(void* context, int32_t device, TruthPose* pose) {
    const Fixture& f = *static_cast<Fixture*>(context);
    *pose = synthetic(device, (f.instants[g_instant] - kStart) * 1e-6);
    return 1;
}

class TruthCompareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes = syntheticFile(1001, 0);
        fixture.view = parsed(bytes);
        // The last of the 50 instants is 100000 + 49 * 16667 = 916,683 microseconds in. Even with
        // the 40 ms horizon it ends at 956,683, inside the 1 s truth, so the head is compared at
        // all 50.
        for (int i = 0; i < 50; ++i) fixture.instants.push_back(kStart + 100000 + i * 16667);
        // The hooks point at the fixture member, so a test can change its lag, offset, answer or
        // instants between runs without setting the hooks again.
        hooks = TruthCompareHooks{&fixture, advanceTo, queryAt, heldAt};
    }
    TruthComparison run(const std::vector<int32_t>& horizons) {
        TruthComparison r;
        EXPECT_EQ(truthCompare(&fixture.view, fixture.instants.data(),
                               static_cast<uint32_t>(fixture.instants.size()), horizons.data(),
                               static_cast<int32_t>(horizons.size()), &hooks, &r),
                  1);
        return r;
    }
    std::vector<uint8_t> bytes;
    Fixture fixture;
    TruthCompareHooks hooks{};
};

TEST_F(TruthCompareTest, AnExactQueryHasNoErrorAndHoldingLagsByTheHorizon) {
    const TruthComparison r = run({0, 10000, 20000, 40000});
    ASSERT_EQ(r.horizonCount, 4);
    const double horizonsMs[4] = {0, 10, 20, 40};
    for (int h = 0; h < 4; ++h) {
        // Cells are indexed by device first, then by horizon in the order the horizons were
        // passed.
        const TruthCell& head = r.cells[0][h];
        EXPECT_EQ(head.horizonMicros, static_cast<int32_t>(horizonsMs[h] * 1000));
        EXPECT_EQ(head.compared, 50u);
        EXPECT_EQ(head.positionMm.count, 50u);
        EXPECT_LT(head.positionMm.max, 0.01);
        EXPECT_LT(head.orientationDeg.max, 0.01);
        // At 1 m/s and 90 degrees/s the held sample is h ms, h mm and 0.09 h degrees behind.
        EXPECT_NEAR(head.heldPositionMm.median, horizonsMs[h], 0.01);
        EXPECT_NEAR(head.heldPositionMm.max, horizonsMs[h], 0.01);
        EXPECT_NEAR(head.heldOrientationDeg.p95, 0.09 * horizonsMs[h], 0.01);
        // The still controllers: nothing to gain or lose.
        EXPECT_LT(r.cells[1][h].heldPositionMm.max, 0.01);
    }
    // The base station: positions compared, its zero orientation not.
    EXPECT_EQ(r.cells[3][0].positionMm.count, 50u);
    EXPECT_EQ(r.cells[3][0].orientationDeg.count, 0u);
    EXPECT_EQ(r.cells[3][0].heldOrientationDeg.count, 0u);
}

TEST_F(TruthCompareTest, ALateQueryShowsItsLagAndAnOffsetItsDistance) {
    fixture.answerLagMicros = 5000;
    fixture.positionOffsetM = 0.0;
    TruthComparison r = run({20000});
    // 5 ms late at 1 m/s is 5 mm, and at 90 degrees/s it is 0.45 degrees. The horizon plays no
    // part, as the query is late against the target.
    EXPECT_NEAR(r.cells[0][0].positionMm.median, 5.0, 0.01);
    EXPECT_NEAR(r.cells[0][0].orientationDeg.max, 0.45, 0.01);
    fixture.answerLagMicros = 0;
    fixture.positionOffsetM = 0.003;
    r = run({20000});
    // The left controller stands still, so the 3 mm come from the offset alone and its orientation
    // error stays zero.
    EXPECT_NEAR(r.cells[1][0].positionMm.p95, 3.0, 0.01);
    EXPECT_NEAR(r.cells[1][0].orientationDeg.max, 0.0, 1e-9);
}

TEST_F(TruthCompareTest, CountsWhatItCannotCompare) {
    // Instants 0.45 s to 0.65 s cross the right controller's loss; the last ones run past the
    // truth at the longer horizon.
    fixture.instants.clear();
    for (int i = 0; i <= 20; ++i) fixture.instants.push_back(kStart + 450000 + i * 10000);
    fixture.instants.push_back(kStart + 980000);
    TruthComparison r = run({0, 40000});
    EXPECT_EQ(r.cells[2][0].skippedUntracked, 10u);  // 0.50 .. 0.59 s
    // There are 22 instants, 21 from the loop and one at 0.98 s. At horizon 0 the right controller
    // loses 10 of them, leaving 12; at 40 ms the head loses just the last, leaving 21.
    EXPECT_EQ(r.cells[2][0].compared, 12u);
    EXPECT_EQ(r.cells[0][1].skippedNoTruth, 1u);  // 0.98 + 0.04 s
    EXPECT_EQ(r.cells[0][1].compared, 21u);
    fixture.answer = false;
    r = run({0});
    EXPECT_EQ(r.cells[0][0].noAnswer, 22u);
    EXPECT_EQ(r.cells[0][0].positionMm.count, 0u);
    // A query without an answer does not keep the held sample from being measured at the same
    // instants.
    EXPECT_EQ(r.cells[0][0].heldPositionMm.count, 22u);
    // The held hook is optional, unlike poseAt: without it the comparison still succeeds and the
    // instants are counted under noHeld.
    hooks.held = nullptr;
    r = run({0});
    EXPECT_EQ(r.cells[0][0].noHeld, 22u);
    // Instants at the clock's end (a record time the format allows): instant + horizon lies
    // past it, so past the truth too, and does not wrap round to a time the truth covers.
    fixture.instants = {INT64_MAX - 1, INT64_MAX};
    r = run({0, 40000});
    EXPECT_EQ(r.cells[0][0].skippedNoTruth, 2u);
    EXPECT_EQ(r.cells[0][1].skippedNoTruth, 2u);
}

TEST_F(TruthCompareTest, RefusesBadArguments) {
    TruthComparison r;
    const int32_t negative[1] = {-1};
    EXPECT_EQ(truthCompare(&fixture.view, fixture.instants.data(), 1, negative, 1, &hooks, &r), 0);
    // The horizons are all 0 and valid by themselves; it is their number, one over the limit, that
    // is refused.
    const std::vector<int32_t> many(TRUTH_COMPARE_MAX_HORIZONS + 1, 0);
    EXPECT_EQ(truthCompare(&fixture.view, fixture.instants.data(), 1, many.data(),
                           static_cast<int32_t>(many.size()), &hooks, &r),
              0);
    TruthCompareHooks noQuery = hooks;
    noQuery.poseAt = nullptr;
    // Passes just the first horizon, a valid 0, so the missing query is the one thing wrong with
    // this call.
    EXPECT_EQ(truthCompare(&fixture.view, fixture.instants.data(), 1, many.data(), 1, &noQuery, &r),
              0);
}

// The statistics: middle value (mean of the two middle ones), nearest-rank 95th percentile,
// maximum; an answer that is not a number is an infinite error.
struct StatsCase {
    const char* name;
    std::vector<double> offsetsMm;
    double median;
    double p95;
    double max;
};

void PrintTo(const StatsCase& c, std::ostream* out) {
    *out << c.name;
}

class TruthStats : public ::testing::TestWithParam<StatsCase> {};

struct Scripted {
    // Points at the vector of the test case, which must outlive the comparison.
    const std::vector<double>* offsets;
    uint32_t index;
};

int32_t scriptedQuery(void* context, int32_t device, int64_t, int64_t target, TruthPose* pose) {
    Scripted& s = *static_cast<Scripted*>(context);
    *pose = synthetic(device, (target - kStart) * 1e-6);
    // The offset, in millimetres, goes to the left controller's y alone, which is why the test
    // reads cells[1]. A NaN offset makes the answer's y NaN.
    if (device == 1) pose->pos.y += static_cast<float>((*s.offsets)[s.index] / 1000);
    return 1;
}

void scriptedAdvance(void* context, uint32_t index) {
    static_cast<Scripted*>(context)->index = index;
}

TEST_P(TruthStats, AreTheDocumentedOnes) {
    const std::vector<uint8_t> bytes = syntheticFile(101, 0);
    const TruthView view = parsed(bytes);
    const StatsCase& c = GetParam();
    Scripted s{&c.offsetsMm, 0};
    std::vector<int64_t> instants;
    // Instant i falls on step i, so a case may hold at most 101 offsets, one for each step of the
    // file.
    for (size_t i = 0; i < c.offsetsMm.size(); ++i) instants.push_back(kStart + 1000 * i);
    const TruthCompareHooks hooks{&s, scriptedAdvance, scriptedQuery, nullptr};
    const int32_t horizon = 0;
    TruthComparison r;
    ASSERT_EQ(truthCompare(&view, instants.data(), static_cast<uint32_t>(instants.size()), &horizon,
                           1, &hooks, &r),
              1);
    const TruthErrorStats& e = r.cells[1][0].positionMm;
    const double got[3] = {e.median, e.p95, e.max};
    const double want[3] = {c.median, c.p95, c.max};
    for (int i = 0; i < 3; ++i) {
        // Infinity minus infinity is NaN, so EXPECT_NEAR would fail on two equal infinities. The
        // 0.001 mm allowed below covers float rounding near y = 1 m, about 0.0001 mm.
        if (std::isinf(want[i])) {
            EXPECT_TRUE(std::isinf(got[i])) << i;
        } else {
            EXPECT_NEAR(got[i], want[i], 1e-3) << i;
        }
    }
}

std::vector<double> oneToTwenty() {
    std::vector<double> v;
    for (int i = 20; i >= 1; --i) v.push_back(i);  // order does not matter
    return v;
}

// The 95th percentile is the value at rank 0.95 * n rounded up: rank 19 of 20 gives 19, rank 4 of
// 4 gives 4. The NaN case sorts as 1, 2, infinity, so its median is still 2 while rank 3 is
// infinite.
INSTANTIATE_TEST_SUITE_P(
    Cases, TruthStats,
    ::testing::Values(StatsCase{"One", {4}, 4, 4, 4}, StatsCase{"OddCount", {3, 1, 2}, 2, 3, 3},
                      StatsCase{"EvenCountMeansTheMiddleTwo", {1, 2, 3, 4}, 2.5, 4, 4},
                      StatsCase{"TwentyNearestRank", oneToTwenty(), 10.5, 19, 20},
                      StatsCase{
                          "NotANumberIsInfinite", {1, std::nan(""), 2}, 2, INFINITY, INFINITY}),
    [](const ::testing::TestParamInfo<StatsCase>& c) { return std::string(c.param.name); });

// The state oracles against a head that accelerates along x at 4 m/s^2 and about y at 6 rad/s^2
// from rest: with constant acceleration they land on the truth, with constant velocity they
// miss by half the acceleration times the horizon squared.
TEST(TruthStateOracle, ExtrapolatesTheTrueStateWithConstantVelocityOrAcceleration) {
    const std::string path = tempPath("accelerating.truth");
    const uint32_t steps = 1001;
    TruthWriter w;
    const TruthHeader h = headerOf(steps, 0);
    ASSERT_EQ(truthWriterOpen(&w, path.c_str(), &h), 1);
    auto head = [](double t) {
        TruthPose p{};
        p.tracked = 1;
        // Half of 4 m/s^2 gives 2 t^2, and half of 6 rad/s^2 gives an angle of 3 t^2, halved once
        // more for the quaternion. At 0.3 s the head is at 0.18 m and moves at 1.2 m/s.
        p.pos = BrixVector3{static_cast<float>(2.0 * t * t), 1.6f, 0.0f};
        const double half = 0.5 * 3.0 * t * t;
        p.rot = BrixQuatXYZW{0.0f, static_cast<float>(std::sin(half)), 0.0f,
                             static_cast<float>(std::cos(half))};
        return p;
    };
    for (uint32_t k = 0; k < steps; ++k) {
        TruthPose poses[TRUTH_DEVICES];
        for (int d = 0; d < TRUTH_DEVICES; ++d) poses[d] = synthetic(d, k * 0.001);
        // Replaces the head alone; the other devices keep the synthetic motion, so the base still
        // has its zero rotation for the check at the end.
        poses[0] = head(k * 0.001);
        truthWriterStep(&w, poses);
    }
    ASSERT_EQ(truthWriterClose(&w), 1);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(loadFileBounded(path.c_str(), &bytes, &error, TRUTH_MAX_FILE_BYTES)) << error;
    const TruthView view = parsed(bytes);

    const double s = 0.3;
    const double horizon = 0.02;
    const struct {
        // 1 extrapolates with constant velocity, 2 with constant acceleration as well.
        int32_t order;
        double missMm;   // along x
        double missDeg;  // about y
    } cases[] = {
        {1, 1000 * 0.5 * 4.0 * horizon * horizon, (180 / kPi) * 0.5 * 6.0 * horizon * horizon},
        {2, 0.0, 0.0},
    };
    // Sample and target fall on steps 300 and 320, so both true poses are in the file without
    // interpolation.
    const int64_t sample = kStart + static_cast<int64_t>(s * 1e6);
    const int64_t target = sample + static_cast<int64_t>(horizon * 1e6);
    const TruthPose want = head(s + horizon);
    for (const auto& c : cases) {
        TruthPose got;
        ASSERT_EQ(truthStateExtrapolate(&view, 0, sample, target, c.order, &got), 1) << c.order;
        // Order 1 gives 0.18 + 1.2 * 0.02 = 0.204 m where the truth is 2 * 0.32^2 = 0.2048 m, a
        // miss of 0.8 mm; the turn misses by 0.0012 rad, about 0.069 degrees. Order 2 adds the
        // missing term.
        EXPECT_NEAR(truthPositionErrorMm(&got, &want), c.missMm, 0.002) << c.order;
        EXPECT_NEAR(truthOrientationErrorDeg(&got, &want), c.missDeg, 0.002) << c.order;
        // At the sample itself: the truth there.
        ASSERT_EQ(truthStateExtrapolate(&view, 0, sample, sample, c.order, &got), 1);
        const TruthPose now = head(s);
        EXPECT_LT(truthPositionErrorMm(&got, &now), 0.001) << c.order;
    }
    // The base station's zero rotation stays zero; a sample whose differences leave the truth
    // has no state.
    TruthPose base;
    ASSERT_EQ(truthStateExtrapolate(&view, 3, sample, target, 2, &base), 1);
    EXPECT_EQ(base.rot.w, 0.0f);
    TruthPose none;
    // Both samples lie inside the truth, but 2 ms from its first or last step, too near for the
    // differences that give velocity and acceleration. The call then returns 0 instead of falling
    // back to a lower order.
    EXPECT_EQ(truthStateExtrapolate(&view, 0, kStart + 2000, target, 2, &none), 0);
    EXPECT_EQ(truthStateExtrapolate(&view, 0, kStart + 998000, target, 2, &none), 0);
    EXPECT_EQ(truthStateExtrapolate(&view, 4, sample, target, 2, &none), 0);
}

}  // namespace
