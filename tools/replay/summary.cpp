// The replay summary for people: counts, shares and the prediction comparison, and the hints
// that turn drop counts into a cause.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/device_names.h"
#include "decode/pose_math.h"
#include "replay/replay.h"

namespace {

// Callers print no share of nothing.
double percent(uint64_t part, uint64_t whole) {
    // Multiplying as a double first means a large count cannot overflow. A zero whole would divide
    // by zero, so the mode mix and tracked lines test their decoded counts before calling.
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// A count of thousandths as "N.NNN", from integers so that it is exact for any 64-bit value.
std::string thousandths(uint64_t value) {
    // The largest 64-bit value gives 17 digits, a point and 3 more digits, so 32 bytes hold any
    // result with its terminator.
    char text[32];
    // The remainder is padded to three digits, or 5 would read as 0.5: 5 becomes "0.005" and
    // 1234567 becomes "1234.567".
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(value / 1000),
                  static_cast<unsigned long long>(value % 1000));
    return text;
}

// A time span in the unit that shows it: microseconds below a millisecond, then milliseconds,
// then seconds rounded to the millisecond. Damaged timestamps make spans of any 64-bit size.
std::string duration(uint64_t micros) {
    if (micros < 1000) return std::to_string(micros) + " us";
    // Microseconds are thousandths of a millisecond, so this branch loses nothing: 1500 gives
    // "1.500 ms".
    if (micros < 1000000) return thousandths(micros) + " ms";
    // The rounding is decided from the remainder after the division, because adding 500 to the
    // span first could wrap near the 64-bit limit. For example 1234567 us is 1234 ms with 567 left
    // over, which rounds up to 1235 and prints "1.235 s".
    return thousandths(micros / 1000 + (micros % 1000 >= 500 ? 1 : 0)) + " s";
}

// The figures of one error series as the table prints them. A count of 0 marks the other fields as
// meaningless, which tells a missing series from one whose errors really are zero.
struct ErrorStats {
    size_t count = 0;
    double mean = 0.0;
    double p50 = 0.0;
    double p95 = 0.0;
    double max = 0.0;
};

ErrorStats statsOf(const ToolSeries& series) {
    ErrorStats s;
    s.count = series.size();
    // An empty series is never asked for a mean, percentile or maximum. The zeros stay, and
    // columns turns the zero count into dashes.
    if (series.empty()) return s;
    s.mean = series.mean();
    s.p50 = series.percentile(0.50);
    s.p95 = series.percentile(0.95);
    s.max = series.max();
    return s;
}

// A channel field as setChannelKey must be given it to pass (the pair value of the report byte
// rule), and, where that differs, the two bytes as the kit writes them: bytes 86 FF pass only
// key -31233, never 34559.
std::string channelText(int32_t key) {
    // The low byte read as signed, -128 to 127. C++ remainders keep the sign of the key, so 256 is
    // added before the second remainder to keep it non-negative. For -31233 the first remainder is
    // -1, then 383 % 256 = 127, and less 128 gives -1.
    const int32_t low = ((key % 256) + 256 + 128) % 256 - 128;
    // With low taken off, the rest is an exact multiple of 256, so the division does not round,
    // even for negative keys: (-31233 + 1) / 256 = -122. A negative low raises the high part by
    // one, so key 255 splits into high 1 and low -1, the bytes 01 FF.
    const int32_t high = (key - low) / 256;
    // Each half is masked to its byte before joining, since the sign bits of a negative half would
    // otherwise spill over the other: -122 and -1 become 0x86FF.
    const unsigned bytes =
        (static_cast<unsigned>(high) & 0xFFu) << 8 | (static_cast<unsigned>(low) & 0xFFu);
    // The plain number is enough when reading the bytes as an unsigned value gives the key back,
    // as for 261 (0x0105). Otherwise both forms are shown, such as "0x86FF = key -31233".
    if (static_cast<int32_t>(bytes) == key) return std::to_string(key);
    char text[48];
    std::snprintf(text, sizeof text, "0x%04X = key %d", bytes, static_cast<int>(key));
    return text;
}

// Lists the values of a count map, the most frequent first and at most limit of them, as "value (n
// records)". Without a name function the value is printed as a plain number; the channel hint
// passes channelText instead.
std::string listOf(const std::map<int32_t, uint64_t>& counts, size_t limit,
                   std::string (*name)(int32_t) = nullptr) {
    std::vector<std::pair<uint64_t, int32_t>> byCount;
    for (const auto& entry : counts) byCount.push_back({entry.second, entry.first});
    std::sort(byCount.begin(), byCount.end(),
              [](const std::pair<uint64_t, int32_t>& a, const std::pair<uint64_t, int32_t>& b) {
                  // Equal counts fall back to the smaller value. Since std::sort does not keep the
                  // order of equal elements, this makes the text the same on every run.
                  return a.first != b.first ? a.first > b.first : a.second < b.second;
              });
    std::string text;
    for (size_t i = 0; i < byCount.size() && i < limit; ++i) {
        if (!text.empty()) text += ", ";
        const int32_t value = byCount[i].second;
        text += (name != nullptr ? name(value) : std::to_string(value)) + " (" +
                std::to_string(byCount[i].first) +
                (byCount[i].first == 1 ? " record)" : " records)");
    }
    // The ellipsis tells the reader that values were left out, so a cut list is not taken for the
    // full one.
    if (byCount.size() > limit) text += ", ...";
    return text;
}

// Mean, median, 95th percentile and maximum; dashes where there is no sample.
std::string columns(const ErrorStats& e, int meanWidth) {
    char text[256];
    if (e.count == 0) {
        // The dashes use the same field widths as the numbers below, so a row without samples
        // keeps its place in the table.
        std::snprintf(text, sizeof text, "%*s %7s %7s %7s", meanWidth, "-", "-", "-", "-");
    } else {
        std::snprintf(text, sizeof text, "%*.2f %7.2f %7.2f %7.2f", meanWidth, e.mean, e.p50, e.p95,
                      e.max);
    }
    return text;
}

// Prints one controller's row: the prediction's errors on the left of the bar, those of holding
// the last position on the right. With predicted false the left half is fed an empty series and
// comes out as dashes, while the held half is still measured and shown.
void printErrors(FILE* out, const char* side, const ReplayErrors& e, bool predicted) {
    const ErrorStats h = statsOf(e.held);
    const ErrorStats p = statsOf(predicted ? e.predicted : ToolSeries());
    const std::string count = predicted ? std::to_string(p.count) : "-";
    std::fprintf(out, "  %-6s %6s %s | %s  %zu\n", side, count.c_str(), columns(p, 7).c_str(),
                 columns(h, 8).c_str(), h.count);
}

// A field the kit keeps steady (variant byte, channel) spreads over many values when the
// reports do not decipher with this build's key.
bool looksLikeNoise(const std::map<int32_t, uint64_t>& values, uint64_t count) {
    // Noise means at least four distinct values with, on average, fewer than four records each.
    // 250 values over 900 records pass (1000 > 900), while 5 values over 1000 records do not (20 <
    // 1000). An empty map is never noise.
    return values.size() >= 4 && values.size() * 4 > count;
}

}  // namespace

// Combines the intake's drop counts with the value counts of the prescan. A hint needs a drop
// count above zero, so a replay without drops returns an empty list. Several hints can apply at
// once, and their order here is the order printed.
std::vector<std::string> replayHints(const ReplaySummary& s) {
    std::vector<std::string> hints;
    const IntakeDiagnostics& d = s.intake;
    const uint64_t decoded = d.decodedMeasured + d.decodedDerived;
    const ReplayPrescan& p = s.prescan;

    std::map<int32_t, uint64_t> rejected;
    uint64_t rejectedCount = 0;
    for (const auto& entry : p.variants) {
        // The accepted variants are left out of the noise test, because many good frames would
        // hide a few bad ones: 80 rejected values over 100 records look like noise, but not when
        // 10000 good records are added to the count.
        if (entry.first == 2 || entry.first == 3 || entry.first == 4) continue;
        rejected.insert(entry);
        rejectedCount += entry.second;
    }
    const bool variantNoise = looksLikeNoise(rejected, rejectedCount);
    // The channels, unlike the variants, are tested unfiltered against the number of whole
    // reports.
    const bool channelNoise = looksLikeNoise(p.channels, p.wholeReports);
    // Noise in a field counts only if the intake also dropped frames for that field; the prescan's
    // pattern alone raises no hint.
    if ((d.droppedVariant > 0 && variantNoise) || (d.droppedChannel > 0 && channelNoise)) {
        // Only the drops of a field that looks like noise are added. Frames dropped for a steady
        // but different channel stay out of this sum and are explained by the channel hint further
        // down.
        const uint64_t noiseDrops =
            (variantNoise ? d.droppedVariant : 0) + (channelNoise ? d.droppedChannel : 0);
        std::string line;
        // The whole capture is blamed only when more than half of the received frames are noise
        // drops: 51 of 100 are enough, 50 are not.
        if (noiseDrops * 2 > d.received) {
            line =
                "the reports do not decipher with this build's key: their variant bytes (A6 byte "
                "21) and channel fields are noise. The capture was enciphered with another key (a "
                "kit or build of a different key), or it is not a recording of this kit";
            if (decoded > 0) {
                line += "; the " + std::to_string(decoded) +
                        " frames that passed the tests by chance decoded noise";
            }
        } else {
            // Most frames decode: the noise comes from a few pairs of another kit or key mixed
            // into an otherwise good recording, not from the whole capture.
            line = std::to_string(noiseDrops) + " of " + std::to_string(d.received) +
                   " frames do not decipher with this build's key (their variant bytes or channel "
                   "fields are noise): pairs of another kit or key are mixed into the capture";
        }
        hints.push_back(line);
    }
    // This hint is given even beside the noise hint, but then without the list of channels, which
    // would only show random values. Otherwise the list gives up to five in the form setChannelKey
    // takes.
    if (d.droppedChannel > 0) {
        std::string line = std::to_string(d.droppedChannel) +
                           " frames carried another channel than the key set (" +
                           std::to_string(s.channelKey) + ")";
        if (!channelNoise)
            line += "; channels in the capture: " + listOf(p.channels, 5, &channelText);
        hints.push_back(line);
    }
    if (d.droppedMarker > 0) {
        std::string line = std::to_string(d.droppedMarker) +
                           " frames carry wrong marker bytes (A5 byte 0 must be 0xA5 and A6 byte 0 "
                           "0xA6; markers travel in plain, so the key is not the cause)";
        // The swapped count comes from the prescan and is mentioned only where markers caused
        // drops, as a likely reason for them.
        if (p.swapped > 0) {
            line += "; " + std::to_string(p.swapped) +
                    " records have the two reports swapped (the A6 report handed in first)";
        }
        hints.push_back(line);
    }
    // When the rejected variants look like noise, the first hint has already covered these drops,
    // and listing the values would add nothing.
    if (d.droppedVariant > 0 && !variantNoise) {
        hints.push_back(std::to_string(d.droppedVariant) +
                        " frames carry a variant byte (A6 byte 21) other than 2, 3 or 4: " +
                        listOf(rejected, 5));
    }
    if (d.droppedArray > 0) {
        hints.push_back(std::to_string(d.droppedArray) +
                        " records hold a report shorter than 64 bytes (or none)");
    }
    return hints;
}

void replayPrintSummary(FILE* out, const char* captureName, const CaptureHeader& header,
                        const ReplaySummary& s) {
    const uint64_t spanMicros = s.lastMicros - s.firstMicros;  // the latest is never before it
    const IntakeDiagnostics& d = s.intake;
    const uint64_t decoded = d.decodedMeasured + d.decodedDerived;
    const uint64_t dropped = d.droppedArray + d.droppedChannel + d.droppedMarker + d.droppedVariant;

    std::fprintf(out, "capture     %s: version %u, %llu records over %s\n", captureName,
                 header.version, static_cast<unsigned long long>(s.records),
                 duration(spanMicros).c_str());
    // Decides two things below: the wording of the note on backward timestamps, and whether the
    // clock line shows figures at all. A step of exactly the limit still counts as small.
    const bool farBack = s.largestStepBackMicros > kReplayFarStepBackMicros;
    if (s.stepsBack > 0) {
        std::fprintf(out,
                     "  note      the timestamps run backwards at %llu records (first at record "
                     "%llu, by up to %s): the span, the rate and the gaps count the steps "
                     "forward only%s\n",
                     static_cast<unsigned long long>(s.stepsBack),
                     static_cast<unsigned long long>(s.firstStepBack),
                     duration(s.largestStepBackMicros).c_str(),
                     farBack ? "; a step back of more than a second is a damaged timestamp, so "
                               "the kit clock's figures are not shown"
                             : "");
    }
    // The line is left open so that the shortened gaps can be appended to it; its newline is
    // printed after that test.
    std::fprintf(out, "replay      %s",
                 s.fast ? "fast: the library's clock follows the capture's timestamps; no "
                          "prediction thread"
                        : "paced at the recorded rate, prediction thread running");
    if (s.gapsShortened > 0) {
        std::fprintf(out,
                     "; %llu gaps longer than %llu nominal frame periods (of %s, the median gap) "
                     "were shortened to %s",
                     static_cast<unsigned long long>(s.gapsShortened),
                     static_cast<unsigned long long>(kReplayPaceGapPeriods),
                     duration(s.nominalPeriodMicros).c_str(),
                     duration(s.paceGapLimitMicros).c_str());
    }
    std::fprintf(out, "\n");

    std::fprintf(
        out,
        "frames      received %llu, decoded %llu (measured %llu, derived %llu), "
        "dropped %llu (array %llu, channel %llu, marker %llu, variant %llu)\n",
        static_cast<unsigned long long>(d.received), static_cast<unsigned long long>(decoded),
        static_cast<unsigned long long>(d.decodedMeasured),
        static_cast<unsigned long long>(d.decodedDerived), static_cast<unsigned long long>(dropped),
        static_cast<unsigned long long>(d.droppedArray),
        static_cast<unsigned long long>(d.droppedChannel),
        static_cast<unsigned long long>(d.droppedMarker),
        static_cast<unsigned long long>(d.droppedVariant));
    for (const std::string& hint : replayHints(s))
        std::fprintf(out, "  note      %s\n", hint.c_str());

    if (s.gapCount > 0) {
        // This text stands when records have gaps but all of them are zero long: the span is then
        // 0 and a rate would divide by it.
        char rate[64] = "no frame rate (no record is stamped after the first)";
        // For example 900 decoded of 1001 records over 10 s give 900 * 1000 / 1001 / 10, or 89.91
        // frames/s.
        if (spanMicros > 0) {
            // N records span N - 1 periods: the record rate is (N - 1) / span, and the decoded
            // share of it is decoded / N.
            const double perSecond =
                static_cast<double>(decoded) * static_cast<double>(s.records - 1) /
                static_cast<double>(s.records) * 1e6 / static_cast<double>(spanMicros);
            // Below one a second (a long span), significant digits rather than a rounded 0.00.
            if (perSecond >= 1.0 || decoded == 0) {
                std::snprintf(rate, sizeof rate, "%.2f decoded frames/s", perSecond);
            } else {
                // Three significant digits keep a slow rate readable: 0.004567 prints as 0.00457.
                std::snprintf(rate, sizeof rate, "%.3g decoded frames/s", perSecond);
            }
        }
        std::fprintf(out, "rate        %s; gaps between records: mean %s, min %s, max %s\n", rate,
                     duration(s.gapMeanMicros).c_str(), duration(s.gapMinMicros).c_str(),
                     duration(s.gapMaxMicros).c_str());
    }
    const ReplayIntervals& in = s.intervals;
    // Class 2 ends one microsecond before class 3 begins, so the bound is printed less one, as the
    // last value that still belongs to it.
    std::fprintf(out,
                 "intervals   derived-mode frame intervals from the timestamps, microseconds field "
                 "only: class 1 (below %d us) %llu, class 2 (to %d us) %llu, class 3 %llu; first "
                 "frame %llu, gaps of whole seconds %llu, clock back %llu\n",
                 kPeriodClass2FromMicros, static_cast<unsigned long long>(in.class1),
                 kPeriodClass3FromMicros - 1, static_cast<unsigned long long>(in.class2),
                 static_cast<unsigned long long>(in.class3),
                 static_cast<unsigned long long>(in.first),
                 static_cast<unsigned long long>(in.wholeSeconds),
                 static_cast<unsigned long long>(in.clockBack));
    if (decoded == 0) {
        std::fprintf(out, "mode mix    no decoded frames\n");
    } else {
        std::fprintf(out, "mode mix    measured %.1f%%, derived %.1f%% of decoded frames\n",
                     percent(d.decodedMeasured, decoded), percent(d.decodedDerived, decoded));
    }
    // The device shares divide by the summary's own decoded count, not by the intake's total used
    // above, so it needs its own test for zero.
    if (s.decoded == 0) {
        std::fprintf(out, "tracked     no decoded frames\n");
    } else {
        std::fprintf(out, "tracked     ");
        for (int32_t i = 0; i < 4; ++i) {
            std::fprintf(out, "%s %.1f%% (connected %.1f%%)%s", kDeviceNames[i],
                         percent(s.tracked[i], s.decoded), percent(s.connected[i], s.decoded),
                         i < 3 ? ", " : "\n");
        }
    }
    std::fprintf(out, "holds       left %llu (%llu frames), right %llu (%llu frames)",
                 static_cast<unsigned long long>(s.holdsStarted[0]),
                 static_cast<unsigned long long>(s.holdFrames[0]),
                 static_cast<unsigned long long>(s.holdsStarted[1]),
                 static_cast<unsigned long long>(s.holdFrames[1]));
    // Appended to the open holds line only when it happened, since the hold figures before it are
    // then approximate.
    if (s.holdClockTimeouts > 0) {
        std::fprintf(out,
                     "; an end-of-hold thread did not follow the capture's clock %llu times, so "
                     "hold lengths are approximate",
                     static_cast<unsigned long long>(s.holdClockTimeouts));
    }
    std::fprintf(out, "\n");
    std::fprintf(out,
                 "home        presses left %llu, right %llu (counted from the decoded buttons: a "
                 "native replay has no Java VM, so no vrHomeCallBack is made)\n",
                 static_cast<unsigned long long>(s.homePresses[0]),
                 static_cast<unsigned long long>(s.homePresses[1]));
    std::fprintf(out, "battery     last levels: hmd %d, left %d, right %d, base %d\n",
                 s.lastBattery[0], s.lastBattery[1], s.lastBattery[2], s.lastBattery[3]);

    if (farBack) {
        std::fprintf(out,
                     "clock       not shown: the library estimated the kit's clock from "
                     "timestamps that run backwards by up to %s\n",
                     duration(s.largestStepBackMicros).c_str());
    } else {
        std::fprintf(out, "clock       %s\n", replayClockText(s.clock).c_str());
    }

    // One note serves both rows, so a single series past the exact limit, held or predicted, left
    // or right, is enough to bring it up.
    bool exact = true;
    for (const ReplayErrors& e : s.errors) exact = exact && e.held.exact() && e.predicted.exact();
    char approximate[96] = "";
    if (!exact) {
        std::snprintf(approximate, sizeof approximate,
                      "; past %zu positions p50 and p95 come from a histogram, within 0.05 %%",
                      kSeriesExactValues);
    }
    std::fprintf(out,
                 "prediction  error against the next reported position, mm, per new controller "
                 "position%s%s\n",
                 s.predictionRunning ? "" : " (predicted poses need the paced replay)",
                 approximate);
    // The widths repeat those in printErrors and columns (7 for the predicted mean, 8 for the held
    // one), so a change to one has to be made in the others too.
    std::fprintf(out, "  %-6s %6s %7s %7s %7s %7s | %8s %7s %7s %7s  %s\n", "", "n", "mean", "p50",
                 "p95", "max", "hold:mean", "p50", "p95", "max", "n");
    printErrors(out, "left", s.errors[0], s.predictionRunning);
    printErrors(out, "right", s.errors[1], s.predictionRunning);

    std::fprintf(out,
                 "log         %llu \"Java_com_ostrel_bean_JNICore_sendDataToJNI\", %llu "
                 "\"jByteArrayToByteArrayA5A6\", %llu other\n",
                 static_cast<unsigned long long>(s.logEntryLines),
                 static_cast<unsigned long long>(s.logMarkerLines),
                 static_cast<unsigned long long>(s.logOtherLines));
}

// Puts the library's clock estimate into one line of text. The figures are given whether or not
// the clock is locked; the opening words tell which kind of stamps the frames carry.
std::string replayClockText(const BrixSampleClock& c) {
    char text[320];
    // Nanoseconds are divided by 1e6 to give milliseconds, so a period of 11111111 ns reads
    // 11.1111 ms. The skew is printed with its sign even when positive.
    std::snprintf(text, sizeof text,
                  "%s; period %.4f ms (skew %+.1f ppm); delay above the envelope over the last "
                  "2 s: median %.3f ms, p95 %.3f ms; relocks %u, held-back frames %u",
                  c.locked ? "the kit's clock is locked (stamps: when the kit measured)"
                           : "the kit's clock is not locked (stamps: arrivals)",
                  c.periodNanos / 1e6, c.skewPpm, c.delayMedianNanos / 1e6, c.delayP95Nanos / 1e6,
                  c.relocks, c.heldBackFrames);
    return text;
}
