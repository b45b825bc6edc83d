// The replay summary's bounded parts: the error series (exact percentiles while short, within
// 0.05 % once a histogram, memory bounded either way) and the flag of timestamps that run
// backwards, which keeps the kit clock's figures out of a summary built on damaged stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/series.h"
#include "replay/replay.h"
#include "sim/kit_sim.h"

namespace {

// Nearest rank of the whole series, as the summary printed it before the series was bounded.
double exactPercentile(std::vector<double> values, double fraction) {
    // The vector came by value, so sorting it leaves the caller's order alone.
    std::sort(values.begin(), values.end());
    // Ranks count from one: 359 values at 0.95 give ceil(341.05) = 342, so the value at index 341
    // is returned. A rank of 0 is held at the first value. The series must not be empty, as an
    // element is read whatever the rank.
    const size_t rank = static_cast<size_t>(std::ceil(fraction * values.size()));
    return values[rank == 0 ? 0 : rank - 1];
}

// Each case feeds the same figures to the series and to a plain vector, then holds the series to
// the vector's answers. The two sizes around kSeriesExactValues pin the very value at which the
// series stops being exact.
TEST(ToolSeries, ExactWhileShortWithinAHistogramBinPastIt) {
    const struct {
        const char* what;
        size_t count;
        bool exact;
    } cases[] = {
        {"one figure", 1, true},
        {"a short capture", 359, true},
        {"the last exact size", kSeriesExactValues, true},
        {"one past it", kSeriesExactValues + 1, false},
        {"an hour at 60 Hz", 216000, false},
    };
    for (const auto& c : cases) {
        // Generator and distribution are built afresh for each case, so all cases draw the same
        // sequence and differ only in its length.
        std::mt19937 random(7);
        std::lognormal_distribution<double> error(1.0, 1.2);  // mm, a long tail
        ToolSeries series;
        std::vector<double> all;
        double sum = 0.0;
        for (size_t i = 0; i < c.count; ++i) {
            const double v = error(random);
            series.add(v);
            all.push_back(v);
            sum += v;
        }
        series.add(NAN);  // not counted
        // Both bad figures go in after the good ones: had the NaN been counted, the mean below
        // would be NaN and equal to nothing.
        series.add(-1.0);
        EXPECT_EQ(series.size(), c.count) << c.what;
        EXPECT_EQ(series.exact(), c.exact) << c.what;
        // Equality to the last bit holds only if the series sums in order of arrival and divides
        // by the count, even once its percentiles come from bins.
        EXPECT_EQ(series.mean(), sum / c.count) << c.what;
        EXPECT_EQ(series.max(), *std::max_element(all.begin(), all.end())) << c.what;
        for (double fraction : {0.5, 0.95, 1.0}) {
            const double want = exactPercentile(all, fraction);
            if (c.exact) {
                EXPECT_EQ(series.percentile(fraction), want) << c.what << " " << fraction;
            } else {
                // The tolerance is relative: a percentile of 10 mm may be off by 0.005 mm.
                EXPECT_NEAR(series.percentile(fraction), want, want * 0.0005)
                    << c.what << " " << fraction;
            }
        }
    }
}

TEST(ToolSeries, FiguresAtTheEndsOfTheRangeStayWithinIt) {
    ToolSeries series;
    // The loop runs to kSeriesExactValues inclusive, one figure more than the exact form takes.
    // Zeros fall on the even turns, so they make up at least half and the median is a zero: 5
    // figures would hold 3 zeros and have their median at rank 3.
    for (size_t i = 0; i <= kSeriesExactValues; ++i) series.add(i % 2 == 0 ? 0.0 : 1e12);
    EXPECT_FALSE(series.exact());
    EXPECT_LT(series.percentile(0.5), 1e-5);
    EXPECT_EQ(series.percentile(1.0), 1e12);  // the last bin, bounded by the maximum
    EXPECT_EQ(ToolSeries().percentile(0.5), 0.0);
}

// ---- timestamps that run backwards ----

struct Records {
    // Owns the bytes that the records in list point into, so a Records has to outlive the replay
    // that reads its list.
    std::vector<std::vector<uint8_t>> reports;
    std::vector<CaptureRecord> list;

    explicit Records(const std::vector<uint64_t>& timestamps) {
        // Two reports go in for each timestamp; with the room reserved, the outer vector never
        // reallocates while pointers are being taken.
        reports.reserve(2 * timestamps.size());
        for (uint64_t t : timestamps) {
            uint8_t a5[REPORT_SIZE];
            uint8_t a6[REPORT_SIZE];
            kitSimWriteFrame(&frame, a5, a6);
            reports.emplace_back(a5, a5 + REPORT_SIZE);
            reports.emplace_back(a6, a6 + REPORT_SIZE);
            CaptureRecord r{};
            r.index = list.size();
            r.timestampMicros = t;
            // Both reports were just appended, so the a5 one is last but one.
            r.a5 = reports[reports.size() - 2].data();
            r.a5Length = REPORT_SIZE;
            r.a6 = reports.back().data();
            r.a6Length = REPORT_SIZE;
            list.push_back(r);
        }
    }
    // Set before the constructor's body runs, although declared below it; the same frame is handed
    // to the simulator for every timestamp.
    KitSimFrame frame = kitSimDefaultFrame();
};

// Replays the records and returns the printed summary as one string, so that a test can search it
// for phrases.
std::string printed(const std::vector<uint64_t>& timestamps) {
    Records records(timestamps);
    ReplayOptions options;
    options.fast = true;
    ReplaySummary summary;
    replayRun(records.list, options, false, &summary);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    CaptureHeader header{};
    header.version = 1;
    replayPrintSummary(out, "x.cap", header, summary);
    // open_memstream settles text and size only on a flush or close, so the stream is closed
    // before they are read. The buffer is malloc'd and is the caller's to free.
    std::fclose(out);
    std::string all(text, size);
    free(text);
    return all;
}

constexpr uint64_t kStart = 1700000000000000u;
constexpr uint64_t kFrame = 16667;

std::vector<uint64_t> frames(uint64_t first, int count) {
    std::vector<uint64_t> t;
    for (int k = 0; k < count; ++k) t.push_back(first + k * kFrame);
    return t;
}

TEST(ReplaySummaryTimestamps, StepsBackAreFlaggedAndFarOnesShowNoClock) {
    std::vector<uint64_t> wrapped = frames(300, 60);
    // The next stamp is 300 + 16667 = 16967, so the step back is 18446744073709551583 - 16967
    // microseconds, which prints as 18446744073709.535 s.
    wrapped[0] = UINT64_MAX - 32;  // a start of 0 less the jitter, wrapped
    std::vector<uint64_t> adjusted = frames(kStart, 60);
    // Every later stamp moves alike, so only record 30 steps back: 16667 - 20000 = -3333
    // microseconds, the 3.333 ms expected below.
    for (size_t k = 30; k < adjusted.size(); ++k) adjusted[k] -= 20000;  // set back 20 ms
    std::vector<uint64_t> spliced = frames(kStart, 30);
    // The first piece ends 29 * 16667 = 483343 microseconds after kStart and the second starts
    // 3600 s before it, hence a step of 3600.483 s.
    for (uint64_t t : frames(kStart - 3600000000u, 30)) spliced.push_back(t);  // an hour back
    const struct {
        const char* what;
        std::vector<uint64_t> timestamps;
        const char* note;  // null: none
        bool clockShown;
    } cases[] = {
        {"in order", frames(kStart, 60), nullptr, true},
        {"a clock set back 20 ms", adjusted,
         "run backwards at 1 records (first at record 30, by up to 3.333 ms)", true},
        {"the first stamp wrapped", wrapped,
         "run backwards at 1 records (first at record 1, by up to 18446744073709.535 s)", false},
        {"two pieces an hour apart", spliced, "first at record 30, by up to 3600.483 s", false},
    };
    for (const auto& c : cases) {
        const std::string all = printed(c.timestamps);
        // The flag must appear just when a note is expected, so the capture in order also proves
        // that there is no false alarm.
        EXPECT_EQ(all.find("the timestamps run backwards") != std::string::npos, c.note != nullptr)
            << c.what << "\n"
            << all;
        if (c.note != nullptr) {
            EXPECT_NE(all.find(c.note), std::string::npos) << c.what << "\n" << all;
        }
        // A small step back is flagged yet keeps the clock's figures; a far one replaces them with
        // the "not shown" line. The delay line checked next has to come and go with them.
        EXPECT_EQ(all.find("clock       not shown") == std::string::npos, c.clockShown)
            << c.what << "\n"
            << all;
        EXPECT_EQ(all.find("delay above the envelope") != std::string::npos, c.clockShown)
            << c.what;
    }
}

}  // namespace
