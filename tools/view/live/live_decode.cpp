// The decoder of one live stream, a process of its own: the stream's socket is its standard
// input, and it writes one line per event to standard output for brix-view --live to pass on:
//
//   B {"startMicros":N}                      the stream's first record is in: a session
//   R T {"n":K,"at":A,"row":[...],"horizon":[...],"intake":{...}}
//                                            a record: T its time in microseconds from the
//                                            first record, K its number in the stream (from 1:
//                                            a page that fell behind and started again from the
//                                            kept records still counts the stream's), A its
//                                            timestamp; "row" the page's
//                                            columns of it (the kit clock's among them),
//                                            "horizon" the pose query's answers, "intake" the
//                                            library's counters after it
//   N HOW MESSAGE                            a notice: records left out (HOW "left-out")
//   E {"how":H,"message":M,"records":N,"summary":S}
//                                            the end: H "ended" at a record boundary, "broken"
//                                            inside a record or by a failed read, "refused" not
//                                            a capture
//
// The records go through the capture stream reader and the replay engine in fast mode: the
// library's clocks are the records' timestamps, so a stream decodes exactly as brix-replay
// --fast decodes the same records in a file, and the phone's own timing (frame intervals,
// holds, the sample clock) is what the library sees, not the desktop's arrivals.
//
// A record whose time jumps more than kJumpMicros from the last record taken (a wall clock set
// while the app ran, bytes that are not the app's) is left out, neither fed nor shown: one such
// record would otherwise stretch the session's timeline over years and push every kept record
// out of the window. A run of kJumpRunEnds of them is no outlier: the stream's clock moved, the
// library's clocks (the records' timestamps) cannot follow, and the stream ends as broken.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_stream.h"
#include "common/options.h"
#include "replay/replay.h"
#include "view/live/live.h"
#include "view/page.h"
#include "view/replay_view.h"
#include "view/session.h"

namespace {

constexpr int64_t kJumpMicros = 10 * 1000000;  // twice the tool's silence limit
constexpr uint64_t kJumpRunEnds = 60;          // a second of a kit's records

void appendNumber(std::string* out, double v) {
    if (!std::isfinite(v)) {
        out->append("null");
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    out->append(text);
}

// The last row of each column of a table, as a JSON array; the rows are then let go.
void appendLastRow(std::string* out, ViewTable* table) {
    out->push_back('[');
    for (size_t k = 0; k < table->columns.size(); ++k) {
        if (k > 0) out->push_back(',');
        std::vector<double>& values = table->columns[k].values;
        appendNumber(out, values.empty() ? NAN : values.back());
        values.clear();
    }
    out->push_back(']');
}

struct Decoder {
    ViewLiveSettings settings;
    std::string name;
    ReplayOptions options;
    ReplayRun run;
    ReplaySummary summary;
    bool begun = false;
    int64_t records = 0;  // fed so far
    char* csvText = nullptr;
    size_t csvSize = 0;
    FILE* csv = nullptr;
    ViewCsvColumns columns;
    ViewTable frames;
    ViewTable horizon = viewHorizonTable();
    ViewIntervalClasses intervals;
    std::string error;  // a row the page could not take: the decoder stops
    const CaptureStream* stream = nullptr;
    bool announced = false;
    uint64_t lastStamp = 0;  // of the last record taken
    uint64_t leftOut = 0;    // records left out since the last one taken
};

void notice(const char* how, const std::string& message) {
    std::printf("N %s %s\n", how, message.c_str());
    std::fflush(stdout);
}

// False when the record is left out: its time is far from the last record taken.
bool takes(Decoder& d, const CaptureRecord& record) {
    if (d.records > 0) {
        // Unsigned difference read as signed: a stamp of 2^64 - 1 is far back, not near.
        const int64_t step = static_cast<int64_t>(record.timestampMicros - d.lastStamp);
        if (step > kJumpMicros || step < -kJumpMicros) {
            if (d.leftOut++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "record %llu: its time jumps %+.3f s from the record before: "
                              "left out, and the next ones as far",
                              static_cast<unsigned long long>(record.index + 1),
                              static_cast<double>(step) / 1e6);
                notice("left-out", text);
            }
            if (d.leftOut == kJumpRunEnds) {
                d.error = std::to_string(kJumpRunEnds) +
                          " records in a row far in time from the last one shown: the stream's "
                          "clock moved";
            }
            return false;
        }
        if (d.leftOut > 0) {
            notice("left-out", std::to_string(d.leftOut) +
                                   (d.leftOut == 1 ? " record" : " records") +
                                   " left out before record " + std::to_string(record.index + 1));
            d.leftOut = 0;
        }
    }
    d.lastStamp = record.timestampMicros;
    return true;
}

// "B": before the first record taken; a header alone starts no session.
void announce(Decoder& d) {
    if (d.announced) return;
    d.announced = true;
    std::printf("B {\"startMicros\":%llu}\n",
                static_cast<unsigned long long>(d.stream->header.startMicros));
    std::fflush(stdout);
}

// The CSV line the engine just wrote (from the start of its buffer), without its newline.
std::string csvLine(Decoder& d) {
    std::fflush(d.csv);
    const char* end = static_cast<const char*>(std::memchr(d.csvText, '\n', d.csvSize));
    std::string line(d.csvText, end != nullptr ? static_cast<size_t>(end - d.csvText) : d.csvSize);
    std::fseek(d.csv, 0, SEEK_SET);
    return line;
}

int32_t onRecord(const CaptureRecord* record, void* context) {
    Decoder& d = *static_cast<Decoder*>(context);
    if (!d.error.empty() || !takes(d, *record)) return 1;
    announce(d);
    if (!d.begun) {
        static const std::vector<CaptureRecord> kAsTheyCome;
        replayBegin(&d.run, kAsTheyCome, d.options, d.settings.passLog, &d.summary);
        d.begun = true;
        if (!viewCsvHeader(csvLine(d), false, &d.columns, &d.frames, &d.error)) return 1;
        d.frames.columns.push_back({"interval_class", 1, false, {}});
    }
    replayFeedRecord(&d.run, *record, nullptr);
    ++d.records;
    if (!viewCsvRow(csvLine(d), &d.columns, &d.frames, &d.error)) return 1;
    const double t = d.frames.columns[0].values.back();
    d.frames.columns.back().values.push_back(
        d.intervals.next(t, d.frames.columns[1].values.back()));
    viewAskAtHorizon(d.run, d.settings.horizonMicros, &d.horizon);

    std::string line = "R " + std::to_string(static_cast<int64_t>(t)) +
                       " {\"n\":" + std::to_string(d.records) +
                       ",\"at\":" + std::to_string(record->timestampMicros) + ",\"row\":";
    appendLastRow(&line, &d.frames);
    line += ",\"horizon\":";
    appendLastRow(&line, &d.horizon);
    line += ",\"intake\":" + viewIntakeJson(GetIntakeDiagnostics());
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 1;
}

void end(Decoder& d, const char* how, const std::string& message) {
    std::string summary;
    if (d.begun) {
        replayEnd(&d.run);
        summary = viewSummaryText(d.name, d.stream->header, d.summary);
    }
    const std::string line = std::string("E {\"how\":\"") + how +
                             "\",\"message\":" + viewJsonString(message) +
                             ",\"records\":" + std::to_string(d.summary.records) +
                             ",\"summary\":" + viewJsonString(summary) + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "brix-view: %s: %s: %s\n", d.name.c_str(), how, message.c_str());
}

int parse(int argc, char** argv, ViewLiveSettings* s, std::string* name) {
    bool help = false;
    std::string unused;
    const std::vector<ToolOption> table = {
        toolFlag("--live-decode", nullptr, &help),
        toolText("--name", nullptr, name, "a name"),
        viewHorizonOption(&s->horizonMicros),
        toolInt32("--channel-key", &s->channelKey, &s->setChannelKey),
        toolInt32("--hmd-type", &s->hmdType, &s->setHmdType),
        toolFlag("--log", nullptr, &s->passLog),
    };
    // The decoder takes no positional argument: --live-decode stands for it.
    const int status =
        toolParse("brix-view --live-decode", argc, argv, table, "argument", &unused, &help);
    return status != 0 || !unused.empty() ? kToolExitUsage : 0;
}

// Reads the stream to its end, or to the first fault, and says how it ended.
void decode(Decoder& d) {
    CaptureStream stream;
    d.stream = &stream;
    std::vector<uint8_t> piece(1 << 16);
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            end(d, "broken",
                std::string("the connection broke after record ") +
                    std::to_string(d.summary.records) + ": " + std::strerror(errno));
            return;
        }
        if (n == 0) break;
        if (!captureStreamFeed(&stream, piece.data(), static_cast<size_t>(n), &onRecord, &d)) {
            end(d, "refused", stream.fault.message);
            return;
        }
        if (!d.error.empty()) {
            end(d, "broken", d.error);
            return;
        }
    }
    CaptureError fault{};
    const CaptureStatus status = captureStreamEnd(stream, &fault);
    if (status == CAPTURE_OK) {
        end(d, "ended", "the stream ended after " + std::to_string(d.summary.records) + " records");
    } else if (status == CAPTURE_TRUNCATED_RECORD) {
        end(d, "broken", fault.message);
    } else {
        end(d, "refused", fault.message);
    }
}

}  // namespace

int viewLiveDecodeMain(int argc, char** argv) {
    // The tool may go first: a write to its closed pipe then ends the decoder.
    signal(SIGPIPE, SIG_DFL);
    Decoder d;
    if (parse(argc, argv, &d.settings, &d.name) != 0) return kToolExitUsage;
    d.options.fast = true;
    d.options.setChannelKey = d.settings.setChannelKey;
    d.options.channelKey = d.settings.channelKey;
    d.options.setHmdType = d.settings.setHmdType;
    d.options.hmdType = d.settings.hmdType;
    d.csv = open_memstream(&d.csvText, &d.csvSize);
    if (d.csv == nullptr) return kToolExitFailure;
    d.options.csv = d.csv;
    decode(d);
    std::fclose(d.csv);
    std::free(d.csvText);
    return 0;
}
