// Replay of a capture through the library's own native intake (SendReportPair, the road of
// JNICore.sendDataToJNI), with a per-record CSV and a summary of what the library made of it.
//
// The library's state is static and never reset, so a process replays one capture only.
// replayRun runs on the calling thread, which becomes the intake thread; in paced mode the
// prediction thread runs beside it, and in fast mode the library's wall and monotonic clocks are
// the replay's (tools/driven_clock) until replayRun returns.
#ifndef BRIX_TOOLS_REPLAY_H
#define BRIX_TOOLS_REPLAY_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "capture/capture.h"
#include "common/series.h"

// The clock a paced replay keeps its schedule by and the wait for each record, in microseconds
// of a steady clock. Both are called on the replay's thread only.
struct ReplayPacer {
    int64_t (*nowMicros)(void* context);
    void (*sleepUntilMicros)(int64_t deadlineMicros, void* context);
    void* context;
};

struct ReplayOptions {
    bool fast = false;  // as fast as possible, clock from the timestamps; else recorded pace
    bool setChannelKey = false;
    int32_t channelKey = 0;
    bool setHmdType = false;
    int32_t hmdType = 0;
    FILE* csv = nullptr;                 // one row per record when set
    const ReplayPacer* pacer = nullptr;  // paced replay: null for the real steady clock
};

// A paced replay waits out a recorded gap for at most this many nominal frame periods, so that
// a damaged timestamp or a long pause does not stall it.
constexpr uint64_t kReplayPaceGapPeriods = 4;

// A step back of more than this is no clock adjustment of a recorder but a damaged timestamp
// (or a capture made of pieces), which leaves the kit clock's estimate nothing sound.
constexpr uint64_t kReplayFarStepBackMicros = 1000000;

// What a record became, from the intake counters around it.
enum ReplayOutcome {
    REPLAY_DECODED_MEASURED,
    REPLAY_DECODED_DERIVED,
    REPLAY_DROPPED_ARRAY,
    REPLAY_DROPPED_CHANNEL,
    REPLAY_DROPPED_MARKER,
    REPLAY_DROPPED_VARIANT,
    REPLAY_OUTCOME_COUNT
};

// Derived-mode frame intervals as the intake measures them (microseconds field only), from the
// capture's timestamps, sorted into the controllers' period classes by the decoders' own limits.
struct ReplayIntervals {
    uint64_t first = 0;         // the first derived-mode frame: measured from the clock's origin
    uint64_t class1 = 0;        // below 29,500 us: nominal 16.667 ms
    uint64_t class2 = 0;        // 29,500..33,999 us: nominal 33.334 ms
    uint64_t class3 = 0;        // 34,000 us and above: nominal 50.001 ms
    uint64_t wholeSeconds = 0;  // of those, gaps of a second or more (seconds dropped)
    uint64_t clockBack = 0;     // timestamp before the previous one (the interval is reused)
};

// Prediction error of one controller, millimetres, per new reported position; bounded, so that
// a live session's summary does not grow with it (common/series.h).
struct ReplayErrors {
    ToolSeries predicted;  // predicted pose just before the report vs the report
    ToolSeries held;       // previous report vs the report
};

// What deciphering a copy of every record with whole reports shows, to explain drops in words.
struct ReplayPrescan {
    uint64_t wholeReports = 0;
    uint64_t swapped = 0;                  // A5 array starting 0xA6 and A6 array starting 0xA5
    std::map<int32_t, uint64_t> variants;  // A6 byte 21 after deciphering
    std::map<int32_t, uint64_t> channels;  // A6 channel field after deciphering
};

struct ReplaySummary {
    bool fast = false;
    bool predictionRunning = false;
    uint64_t records = 0;
    uint64_t firstMicros = 0;
    uint64_t lastMicros = 0;
    uint64_t gapCount = 0;  // gaps between successive records (a step back is none)
    // Records stamped before the one before them: a recorder's clock set back, or damaged
    // timestamps. The summary flags them, and past kReplayFarStepBackMicros shows no figure of
    // the kit's clock, which the library estimated from them.
    uint64_t stepsBack = 0;
    uint64_t firstStepBack = 0;  // the record
    uint64_t largestStepBackMicros = 0;
    uint64_t gapMeanMicros = 0;  // rounded to the microsecond
    uint64_t gapMinMicros = 0;
    uint64_t gapMaxMicros = 0;
    // Paced replay: the median of the gaps, at most the slowest frame period of the kit; gaps
    // longer than kReplayPaceGapPeriods of it were waited out only that long.
    uint64_t nominalPeriodMicros = 0;
    uint64_t paceGapLimitMicros = 0;
    uint64_t gapsShortened = 0;
    IntakeDiagnostics intake{};  // counters gained during the replay
    uint64_t outcomes[REPLAY_OUTCOME_COUNT] = {};
    ReplayIntervals intervals;
    uint64_t decoded = 0;
    uint64_t tracked[4] = {};    // decoded frames with status bits 0 and 1 set and connected
    uint64_t connected[4] = {};  // decoded frames with the device connected
    uint64_t holdsStarted[2] = {};
    uint64_t holdFrames[2] = {};
    uint64_t holdClockTimeouts = 0;  // fast mode: an end-of-hold thread did not follow the clock
    uint64_t homePresses[2] = {};
    int32_t lastBattery[4] = {};
    ReplayErrors errors[2];
    ReplayPrescan prescan;
    uint64_t logEntryLines = 0;   // "Java_com_ostrel_bean_JNICore_sendDataToJNI"
    uint64_t logMarkerLines = 0;  // "jByteArrayToByteArrayA5A6"
    uint64_t logOtherLines = 0;
    bool channelKeySet = false;
    int32_t channelKey = 0;
    BrixSampleClock clock{};  // the kit clock's estimate after the last record
};

struct ReplayRow;
struct ReplayRunState;

// A replay record by record: replayBegin sets the library up (options, clocks, connection),
// each replayFeed hands the next record to the intake and accounts for it (false when none is
// left), replayEnd finishes the summary and restores the clocks and the logger. Between two
// feeds the caller may query the library, as an app would between two frames. One run per
// process, on one thread.
struct ReplayRun {
    ReplayRun();
    ~ReplayRun();
    const std::vector<CaptureRecord>* records = nullptr;
    ReplayOptions options;
    ReplaySummary* summary = nullptr;
    size_t next = 0;  // the record the next feed hands in
    std::unique_ptr<ReplayRunState> state;
};

void replayBegin(ReplayRun* run, const std::vector<CaptureRecord>& records,
                 const ReplayOptions& options, bool passLog, ReplaySummary* summary);
// `row` (may be null) receives what the CSV row of the record holds.
bool replayFeed(ReplayRun* run, ReplayRow* row);
// Records as they come (a live stream): replayBegin with no records, then each record in turn,
// at once and with no pacing of the replay's own (the stream brings its pace). The clocks start
// at the first record, as they would for a list that began with it, so a stream replays as the
// same records in a file do. False outside such a run.
bool replayFeedRecord(ReplayRun* run, const CaptureRecord& record, ReplayRow* row);
void replayEnd(ReplayRun* run);

// The frame interval class (1, 2 or 3) the intake gives a gap between two derived-mode records:
// only the gap's microseconds field counts, as in the intake's frame timer.
int replayIntervalClass(uint64_t gapMicros);

// The library's monotonic time (GetPoseAtTime's time base) of a time of the capture's clock,
// and back. In fast mode the monotonic clock is driven: it reads each record's timestamp in
// nanoseconds. Paced, it is the real clock, and the map is taken at the first record (a
// shortened gap moves the records off it). Valid between replayBegin and replayEnd.
int64_t replayMonotonicAt(const ReplayRun& run, int64_t captureMicros);
int64_t replayCaptureMicrosAt(const ReplayRun& run, int64_t monotonicNanos);

// Feeds the records in order and fills the summary. Logging of the library is counted (and
// passed on to standard error when passLog is set) for the duration of the call.
void replayRun(const std::vector<CaptureRecord>& records, const ReplayOptions& options,
               bool passLog, ReplaySummary* summary);

// The summary in plain text, for people.
void replayPrintSummary(FILE* out, const char* captureName, const CaptureHeader& header,
                        const ReplaySummary& summary);

// The kit clock's figures in words: the summary's `clock` line.
std::string replayClockText(const BrixSampleClock& clock);

// The interpretation lines of the summary: why frames were dropped, in words. Empty when every
// record was decoded.
std::vector<std::string> replayHints(const ReplaySummary& summary);

#endif
