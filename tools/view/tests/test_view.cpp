// brix-view's readers: the replay engine's CSV (written here by the engine's own writer) into the
// page's columns and marks, and the simulator's truth file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "replay/csv.h"
#include "view/page.h"
#include "view/session.h"
#include "view/truth.h"

namespace {

ReplayRow trackedRow(uint64_t record, uint64_t tMicros) {
    ReplayRow row;
    row.record = record;
    row.tMicros = tMicros;
    row.outcome = REPLAY_DECODED_DERIVED;
    for (TrackedDevicePose& p : row.published) {
        p.status = 3;
        p.bDeviceIsConnected = true;
        p.rot.w = 1;
    }
    row.predictedValid = true;
    row.predicted[0] = {0.25f, 1.0f, -0.5f};
    row.predicted[1] = {-0.25f, 1.0f, -0.5f};
    row.clock.locked = 1;
    return row;
}

// The session's rows through the engine's CSV writer, then the page's reader.
ViewSession readBack(const std::vector<ReplayRow>& rows) {
    FILE* csv = std::tmpfile();
    replayCsvHeader(csv);
    for (const ReplayRow& row : rows) replayCsvRow(csv, row);
    // Writing leaves the position at the end of the file, and C also requires repositioning before
    // a stream switches from writing to reading.
    std::rewind(csv);
    ViewSession session;
    // The check is EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and so
    // only compile in void functions. On a failed read the caller therefore goes on with whatever
    // the session holds.
    std::string error;
    EXPECT_TRUE(viewReadReplayCsv(csv, &session, &error)) << error;
    std::fclose(csv);
    return session;
}

// All four fields must match exactly. The kind and detail compare by content, since one side is a
// std::string.
bool hasMark(const ViewSession& s, const char* kind, const char* detail, uint64_t start,
             uint64_t end) {
    for (const ViewMark& m : s.marks) {
        if (m.kind == kind && m.detail == detail && m.start == start && m.end == end) return true;
    }
    return false;
}

TEST(ViewSessionTest, MarksSpanFromTheirFirstRowToTheNextRow) {
    std::vector<ReplayRow> rows;
    for (uint64_t k = 0; k < 10; ++k) rows.push_back(trackedRow(k, 1000 * k));
    rows[2].hold[0] = rows[3].hold[0] = true;  // left hold over rows 2-3
    rows[5].homePress[1] = true;               // a right home press at row 5
    rows[6].published[2].status = 0;           // right not tracked in rows 6-7
    rows[7].published[2].status = 1;
    rows[4].outcome = REPLAY_DROPPED_MARKER;  // a dropped record: no loss judged there
    rows[4].published[1].status = 0;
    rows[9].outcome = REPLAY_DROPPED_CHANNEL;  // at the end: an instant
    rows[8].hold[1] = rows[9].hold[1] = true;  // a right hold to the end
    rows[0].clock.locked = 0;                  // the kit clock unlocked at the first row
    for (uint64_t k = 3; k < 10; ++k) rows[k].clock.relocks = 1;         // a relock at row 3
    for (uint64_t k = 7; k < 10; ++k) rows[k].clock.heldBackFrames = 2;  // a burst ends at row 7

    const ViewSession s = readBack(rows);
    EXPECT_TRUE(hasMark(s, "hold", "left", 2000, 4000));
    EXPECT_TRUE(hasMark(s, "hold", "right", 8000, 9000));
    EXPECT_TRUE(hasMark(s, "home", "right", 5000, 5000));
    EXPECT_TRUE(hasMark(s, "loss", "right", 6000, 8000));
    EXPECT_TRUE(hasMark(s, "drop", "marker", 4000, 5000));
    EXPECT_TRUE(hasMark(s, "drop", "channel", 9000, 9000));
    EXPECT_TRUE(hasMark(s, "clock", "unlocked", 0, 1000));
    EXPECT_TRUE(hasMark(s, "clock", "relock", 3000, 3000));
    EXPECT_TRUE(hasMark(s, "clock", "held back", 7000, 7000));
    EXPECT_EQ(s.marks.size(), 9u);
}

TEST(ViewSessionTest, PredictionBeforeItsFirstTakeOverIsAbsentNotAtTheOrigin) {
    std::vector<ReplayRow> rows = {trackedRow(0, 0), trackedRow(1, 16667)};
    // Row 0 keeps predictedValid true, so the all-zero position alone has to make its values NaN,
    // while the session still counts as predicted.
    rows[0].predicted[0] = rows[0].predicted[1] = {0, 0, 0};
    const ViewSession s = readBack(rows);
    ASSERT_TRUE(s.predicted);
    for (const char* column : {"left_pred_x", "left_pred_y", "right_pred_z"}) {
        const ViewColumn* c = s.frames.find(column);
        ASSERT_NE(c, nullptr) << column;
        EXPECT_TRUE(std::isnan(c->values[0])) << column;
        EXPECT_FALSE(std::isnan(c->values[1])) << column;
    }
}

TEST(ViewSessionTest, AFastReplayHasNoPredictedColumns) {
    std::vector<ReplayRow> rows = {trackedRow(0, 0)};
    rows[0].predictedValid = false;
    const ViewSession s = readBack(rows);
    EXPECT_FALSE(s.predicted);
    EXPECT_EQ(s.frames.find("left_pred_x"), nullptr);
    // Finding an ordinary position column shows that the table was filled, so the missing
    // prediction column is not just the result of an empty table.
    EXPECT_NE(s.frames.find("left_x"), nullptr);
}

TEST(ViewSessionTest, IntervalClassesFollowTheMicrosecondsField) {
    // Gaps: 16.7 ms (class 1), 30 ms (class 2), 40 ms (class 3), 1.0167 s (class 1: only the
    // microseconds field counts); a measured-mode record between has none.
    const uint64_t t[] = {0, 16700, 46700, 86700, 1103400, 1120000};
    std::vector<ReplayRow> rows;
    for (uint64_t k = 0; k < 6; ++k) rows.push_back(trackedRow(k, t[k]));
    rows[5].outcome = REPLAY_DECODED_MEASURED;
    const ViewSession s = readBack(rows);
    const ViewColumn* c = s.frames.find("interval_class");
    ASSERT_NE(c, nullptr);
    // Row 0 has no earlier record and row 5 is measured, so both are 0. Row 4's gap is 1103400 -
    // 86700 = 1016700 us; without the whole second 16700 us remain, which is class 1 as in row 1.
    const double expected[] = {0, 1, 2, 3, 1, 0};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(c->values[k], expected[k]) << "row " << k;
}

TEST(ViewSessionTest, TextThatIsNotTheReplaysCsvIsRefused) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "no CSV header"},
        {"record,t_us,outcome\n", "has no column"},
    };
    for (const auto& c : cases) {
        FILE* csv = std::tmpfile();
        std::fputs(c.text, csv);
        std::rewind(csv);
        ViewSession session;
        std::string error;
        EXPECT_FALSE(viewReadReplayCsv(csv, &session, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        std::fclose(csv);
    }
    // A row cut short.
    FILE* csv = std::tmpfile();
    // The header is complete here, so the refusal has to come from the row, which has only five
    // fields.
    replayCsvHeader(csv);
    std::fputs("0,0,derived,1,2\n", csv);
    std::rewind(csv);
    ViewSession session;
    std::string error;
    EXPECT_FALSE(viewReadReplayCsv(csv, &session, &error));
    EXPECT_NE(error.find("fields"), std::string::npos) << error;
    std::fclose(csv);
}

// ---- the truth file ----

constexpr uint64_t kEpoch = 1700000000000000;

// Writes the low `size` bytes, lowest first, whatever the host's byte order: 1000 in 4 bytes
// becomes E8 03 00 00. The buffer must already reach at + size, and size may be at most 8, the
// width of the value.
void putLittle(std::vector<uint8_t>* out, size_t at, uint64_t value, size_t size) {
    for (size_t k = 0; k < size; ++k) (*out)[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

void putFloat(std::vector<uint8_t>* out, size_t at, float value) {
    uint32_t bits = 0;
    // Copying the bytes gets the float's bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    putLittle(out, at, bits, 4);
}

// A truth file of `steps` steps `step` us apart from kEpoch - 5000 us; device d of step k at
// x = d + k / 1000, the head untracked from step 50 on.
std::vector<uint8_t> truthFile(uint32_t steps, uint32_t step, uint32_t records) {
    // The header takes 64 bytes, a step 136 (an 8-byte time and four devices of 32) and a record
    // 24. Everything starts at zero, so only nonzero fields are written below and the record area
    // stays zero.
    std::vector<uint8_t> b(64 + steps * 136 + records * 24, 0);
    const uint8_t magic[8] = {0x42, 0x52, 0x49, 0x58, 0x54, 0x52, 0x55, 0x00};
    std::memcpy(b.data(), magic, sizeof magic);
    // The refusal test overwrites the fields at offsets 8, 10 and 12, so its offsets must change
    // together with these.
    putLittle(&b, 8, 1, 2);
    putLittle(&b, 10, 4, 2);
    putLittle(&b, 12, step, 4);
    putLittle(&b, 16, kEpoch - 5000, 8);
    putLittle(&b, 24, steps, 4);
    putLittle(&b, 28, records, 4);
    putLittle(&b, 44, 1, 4);  // headset type 1
    for (uint32_t k = 0; k < steps; ++k) {
        const size_t s = 64 + k * 136;
        putLittle(&b, s, kEpoch - 5000 + uint64_t{k} * step, 8);
        for (int d = 0; d < 4; ++d) {
            const size_t at = s + 8 + d * 32;
            putFloat(&b, at, static_cast<float>(d) + static_cast<float>(k) / 1000);
            // A device holds seven floats, position then rotation, so w is at byte 24 and the
            // tracked flag follows at byte 28.
            putFloat(&b, at + 24, 1.0f);  // w
            b[at + 28] = (d == 0 && k >= 50) ? 0 : 1;
        }
    }
    return b;
}

TEST(ViewTruthTest, StepsAreThinnedToTheFramesScaleWithTheLastKept) {
    const std::vector<uint8_t> bytes = truthFile(100, 1000, 3);
    TruthView view{};
    ASSERT_EQ(truthParse(bytes.data(), bytes.size(), &view, nullptr), TRUTH_OK);
    EXPECT_EQ(view.header.hmdType, 1);
    const ViewTable table = viewTruthTable(view, kEpoch);
    const ViewColumn* t = table.find("t_us");
    const ViewColumn* x = table.find("left_x");
    const ViewColumn* tracked = table.find("hmd_tracked");
    ASSERT_TRUE(t && x && tracked);
    // Every ninth step (8.333 ms at 1 ms steps), and the last one.
    const std::vector<double> kept = {0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99};
    ASSERT_EQ(t->values.size(), kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(t->values[k], kept[k] * 1000 - 5000) << k;  // from the first record
        EXPECT_FLOAT_EQ(static_cast<float>(x->values[k]),
                        1.0f + static_cast<float>(kept[k]) / 1000);
        EXPECT_EQ(tracked->values[k], kept[k] < 50 ? 1 : 0) << k;
    }
}

TEST(ViewTruthTest, FilesThatAreNotTruthFilesAreRefused) {
    const std::vector<uint8_t> good = truthFile(10, 1000, 2);
    const struct {
        const char* what;
        size_t at;  // byte to change, or SIZE_MAX to cut the file by one byte
        uint8_t value;
        const char* message;
    } cases[] = {
        {"magic", 0, 'X', "not a truth file"},          {"version", 8, 2, "version 2"},
        {"device count", 10, 3, "devices, expected 4"}, {"step 0", 12, 0, "step"},
        {"size", SIZE_MAX, 0, "the data hold"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.at == SIZE_MAX) {
            bytes.pop_back();
        } else {
            bytes[c.at] = c.value;
            if (c.at == 12) bytes[13] = bytes[14] = bytes[15] = 0;
        }
        TruthView view{};
        TruthError error{};
        EXPECT_NE(truthParse(bytes.data(), bytes.size(), &view, &error), TRUTH_OK) << c.what;
        EXPECT_NE(std::string(error.message).find(c.message), std::string::npos)
            << c.what << ": " << error.message;
    }
    TruthView view{};
    EXPECT_NE(truthParse(good.data(), 63, &view, nullptr), TRUTH_OK);
}

// Strings go into the page's script elements: no "<" may reach the page, or a name such as
// "<!--<script>" leaves the script unended and the page at "Loading...".
TEST(ViewPageTest, JsonStringsCarryNoOpeningBracket) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"walk.cap", "\"walk.cap\""},
        {"<!--<script>a.cap", "\"\\u003c!--\\u003cscript>a.cap\""},
        {"x</script><b>", "\"x\\u003c/script>\\u003cb>\""},
        {"say \"hi\"\\\n", "\"say \\\"hi\\\"\\\\\\n\""},
        {"\x01", "\"\\u0001\""},
    };
    for (const auto& c : cases) EXPECT_EQ(viewJsonString(c.text), c.json) << c.text;
}

}  // namespace
