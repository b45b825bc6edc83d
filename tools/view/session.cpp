/*
 * Turns the replay's CSV into a table of columns and derives spans and moments, the marks, from
 * it. viewReadReplayCsv runs the whole path: viewCsvHeader finds each wanted column's place in the
 * CSV and makes empty page columns, viewCsvRow adds one row at a time, and only then are
 * predictions tidied, interval classes added and marks derived. Column 0 of the frames is the
 * time, column 1 the outcome, and the rest follow sources(). Later steps index other columns by
 * the time column's row count, so all must stay equally long.
 */
#include "view/session.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/device_names.h"
#include "decode/controls.h"
#include "decode/pose_math.h"
#include "replay/csv.h"
#include "replay/replay.h"

namespace {

constexpr double kMetre = 1e-5;          // positions kept to 0.01 mm
constexpr double kQuaternion = 1e-5;     // orientation components: finer than the reports
constexpr double kTouchpad = 1.0 / 128;  // the touchpad's own step: exact

const char* const kSides[2] = {"left", "right"};

// Where each page column comes from: the CSV column of its name, kept to `scale`. An outcome
// or derived column has no source.
struct Source {
    std::string name;
    double scale;
};

// The order here is the order of the frames' columns from index 2 on. Each name has to match a CSV
// heading exactly, since viewCsvHeader refuses a CSV that lacks a wanted one.
std::vector<Source> sources() {
    std::vector<Source> s;
    const auto add = [&s](const std::string& name, double scale) { s.push_back({name, scale}); };
    for (const char* device : kDeviceNames) {
        const std::string d = device;
        for (int f = 0; f < 7; ++f) add(d + "_" + kPoseFieldNames[f], f < 3 ? kMetre : kQuaternion);
        add(d + "_status", 1);
        add(d + "_connected", 1);
    }
    for (const char* side : kSides) {
        for (const char* axis : {"x", "y", "z"}) add(std::string(side) + "_pred_" + axis, kMetre);
    }
    for (const char* side : kSides) {
        const std::string p = side;
        add(p + "_buttons", 1);
        add(p + "_touches", 1);
        add(p + "_touch_x", kTouchpad);
        add(p + "_touch_y", kTouchpad);
    }
    for (const char* device : kDeviceNames) add(std::string("battery_") + device, 1);
    for (const char* name : {"hold_left", "hold_right", "home_press_left", "home_press_right",
                             "left_pressed", "left_released", "right_pressed", "right_released"}) {
        add(name, 1);
    }
    // The kit clock's estimate after each record (GetSampleClock).
    for (const char* name : {"clock_locked", "clock_period_ns", "clock_delay_p50_ns",
                             "clock_delay_p95_ns", "clock_relocks", "clock_held_back"}) {
        add(name, 1);
    }
    add("clock_skew_ppm", 0.01);
    return s;
}

// No quoting is understood, so a comma always separates. Empty fields are kept: "a,,b" gives
// three, and an empty line gives one empty field.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

bool readLine(FILE* in, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    // A last line without a newline still counts, as does an empty line before the end. A read
    // error looks like the end here, which is why viewReadReplayCsv asks ferror afterwards.
    return c != EOF || !line->empty();
}

// An empty field (the predicted position of a fast replay) reads as not finite.
bool number(const std::string& text, double* value) {
    if (text.empty()) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // The number has to reach the end of the field: "12x" stops at the x and fails. strtod also
    // accepts "nan" and "inf", so success does not mean finite.
    return end != nullptr && *end == '\0';
}

// The replay's outcome codes, by the names its CSV gives them (and the page's legend lists).
int outcomeCode(const std::string& name) {
    for (int k = 0; k < REPLAY_OUTCOME_COUNT; ++k) {
        if (name == replayOutcomeName(static_cast<ReplayOutcome>(k))) return k;
    }
    return -1;
}

bool decodedOutcome(double code) {
    return code == REPLAY_DECODED_MEASURED || code == REPLAY_DECODED_DERIVED;
}

// Spans of consecutive rows where `on` holds, each from its first row's time to the next row's
// (the last row's own time at the end of the capture).
template <typename Predicate>
void addSpans(const std::vector<double>& t, const char* kind, const std::string& detail,
              Predicate on, std::vector<ViewMark>* marks) {
    // With times 0, 10, 20, 30 and `on` true for rows 1 and 2, the mark runs from 10 to 30. If it
    // holds for the last row only, the mark starts and ends at 30.
    const size_t n = t.size();
    size_t k = 0;
    while (k < n) {
        if (!on(k)) {
            ++k;
            continue;
        }
        size_t last = k;
        while (last + 1 < n && on(last + 1)) ++last;
        const double end = last + 1 < n ? t[last + 1] : t[last];
        marks->push_back({kind, detail, static_cast<uint64_t>(t[k]), static_cast<uint64_t>(end)});
        k = last + 1;
    }
}

// A mark of one moment: it starts and ends at t.
void addInstant(const char* kind, const std::string& detail, double t,
                std::vector<ViewMark>* marks) {
    marks->push_back({kind, detail, static_cast<uint64_t>(t), static_cast<uint64_t>(t)});
}

// Reads columns by name without testing for null, so `frames` must have the columns viewCsvHeader
// makes. Marks are appended group by group, so the list is not in time order.
void deriveMarks(const ViewTable& frames, std::vector<ViewMark>* marks) {
    const std::vector<double>& t = frames.find("t_us")->values;
    const std::vector<double>& outcome = frames.find("outcome")->values;
    for (const char* side : kSides) {
        const std::vector<double>& hold = frames.find(std::string("hold_") + side)->values;
        addSpans(
            t, "hold", side, [&](size_t k) { return hold[k] != 0; }, marks);
        const std::vector<double>& home = frames.find(std::string("home_press_") + side)->values;
        for (size_t k = 0; k < t.size(); ++k) {
            if (home[k] != 0) addInstant("home", side, t[k], marks);
        }
        // The input events of each record's frame: a tick for its presses, one for its
        // releases, on the controller's lane.
        const std::vector<double>& pressed = frames.find(std::string(side) + "_pressed")->values;
        const std::vector<double>& released = frames.find(std::string(side) + "_released")->values;
        for (size_t k = 0; k < t.size(); ++k) {
            if (pressed[k] != 0) addInstant("press", side, t[k], marks);
            if (released[k] != 0) addInstant("release", side, t[k], marks);
        }
    }
    // Tracked as the prediction takes it: status bits 0 and 1 set and connected, judged on
    // decoded records only (a dropped one repeats the previous state).
    for (int d = 0; d < 3; ++d) {
        const std::string device = kDeviceNames[d];
        const std::vector<double>& status = frames.find(device + "_status")->values;
        const std::vector<double>& connected = frames.find(device + "_connected")->values;
        addSpans(
            t, "loss", device,
            [&](size_t k) {
                const int32_t bits = static_cast<int32_t>(status[k]);
                // A dropped record ends the span, so a loss that continues past one appears as two
                // marks.
                return decodedOutcome(outcome[k]) && (!statusIsTracked(bits) || connected[k] == 0);
            },
            marks);
    }
    // The kit clock: spans of decoded frames stamped at their arrival, each relock, and each
    // record with which frames held back in a burst were stamped on the clock.
    const std::vector<double>& locked = frames.find("clock_locked")->values;
    const std::vector<double>& relocks = frames.find("clock_relocks")->values;
    const std::vector<double>& heldBack = frames.find("clock_held_back")->values;
    addSpans(
        t, "clock", "unlocked",
        [&](size_t k) { return decodedOutcome(outcome[k]) && locked[k] == 0; }, marks);
    // Both columns are compared as running counts, so a rise against the previous row is the
    // event. Row 0 has nothing to compare with and gets no mark, and a rise by more than one still
    // gives a single mark.
    for (size_t k = 1; k < t.size(); ++k) {
        if (relocks[k] > relocks[k - 1]) addInstant("clock", "relock", t[k], marks);
        if (heldBack[k] > heldBack[k - 1]) addInstant("clock", "held back", t[k], marks);
    }
    // Relies on every code from REPLAY_DROPPED_ARRAY up having a name that starts with "dropped-":
    // skipping those eight characters leaves the rest as the mark's detail.
    for (int code = REPLAY_DROPPED_ARRAY; code < REPLAY_OUTCOME_COUNT; ++code) {
        addSpans(
            t, "drop",
            replayOutcomeName(static_cast<ReplayOutcome>(code)) + std::strlen("dropped-"),
            [&](size_t k) { return outcome[k] == code; }, marks);
    }
}

// The derived-mode frame interval class of each record (ViewIntervalClasses).
std::vector<double> intervalClasses(const ViewTable& frames) {
    const std::vector<double>& t = frames.find("t_us")->values;
    const std::vector<double>& outcome = frames.find("outcome")->values;
    std::vector<double> classes;
    ViewIntervalClasses sorter;
    for (size_t k = 0; k < t.size(); ++k) classes.push_back(sorter.next(t[k], outcome[k]));
    return classes;
}

}  // namespace

ViewTable viewPoseTable(const std::string& name, bool tracked) {
    ViewTable t;
    t.name = name;
    // Wide, because a plain column holds at most 2147483647 steps: at one microsecond each, times
    // would stick there after about 36 minutes.
    t.columns.push_back({"t_us", 1, true, {}});
    for (const char* device : kDeviceNames) {
        for (int f = 0; f < 7; ++f) {
            t.columns.push_back({std::string(device) + "_" + kPoseFieldNames[f],
                                 f < 3 ? kMetre : kQuaternion,
                                 false,
                                 {}});
        }
        if (tracked) t.columns.push_back({std::string(device) + "_tracked", 1, false, {}});
    }
    return t;
}

// Gives the first column of that name, or null. The pointer goes into `columns`, so it must not be
// kept once columns are added or the vector is replaced.
const ViewColumn* ViewTable::find(const std::string& column) const {
    for (const ViewColumn& c : columns) {
        if (c.name == column) return &c;
    }
    return nullptr;
}

bool viewCsvHeader(const std::string& line, bool predicted, ViewCsvColumns* c, ViewTable* frames,
                   std::string* error) {
    const std::vector<std::string> header = split(line);
    // Fields are looked up by name, so the CSV may order its columns freely and carry others. A
    // name that occurs twice resolves to its first place.
    auto indexOf = [&](const std::string& name) -> int {
        for (size_t k = 0; k < header.size(); ++k) {
            if (header[k] == name) return static_cast<int>(k);
        }
        return -1;
    };
    *c = ViewCsvColumns();
    c->fields = header.size();
    c->tAt = indexOf("t_us");
    c->outcomeAt = indexOf("outcome");
    if (c->tAt < 0 || c->outcomeAt < 0) {
        *error = "the replay's CSV has no column 't_us' or 'outcome'";
        return false;
    }
    *frames = ViewTable();
    frames->name = "frames";
    frames->columns.push_back({"t_us", 1, true, {}});
    frames->columns.push_back({"outcome", 1, false, {}});
    for (const Source& s : sources()) {
        // Without a prediction these columns are neither demanded nor made, even if the CSV has
        // them.
        if (!predicted && s.name.find("_pred_") != std::string::npos) continue;
        // `at`, `names` and the page columns grow in step: at[k] is the CSV field for frames
        // column 2 + k, which viewCsvRow relies on.
        c->at.push_back(indexOf(s.name));
        if (c->at.back() < 0) {
            *error = "the replay's CSV has no column '" + s.name + "'";
            return false;
        }
        c->names.push_back(s.name);
        frames->columns.push_back({s.name, s.scale, false, {}});
    }
    return true;
}

bool viewCsvRow(const std::string& line, ViewCsvColumns* c, ViewTable* frames, std::string* error) {
    // Counted before any check, so messages number the rows from 1 after the header, and a refused
    // row counts too.
    const uint64_t row = ++c->rows;
    const std::vector<std::string> fields = split(line);
    if (fields.size() != c->fields) {
        *error = "row " + std::to_string(row) + " of the replay's CSV has " +
                 std::to_string(fields.size()) + " fields, the header " + std::to_string(c->fields);
        return false;
    }
    double value = 0;
    if (!number(fields[c->tAt], &value) || !std::isfinite(value)) {
        *error = "row " + std::to_string(row) + ": t_us is not a number";
        return false;
    }
    const int code = outcomeCode(fields[c->outcomeAt]);
    if (code < 0) {
        *error = "row " + std::to_string(row) + ": unknown outcome '" + fields[c->outcomeAt] + "'";
        return false;
    }
    // Collected aside first: a bad field in the middle of the row would otherwise leave the
    // columns with different lengths.
    std::vector<double> values;
    values.reserve(c->at.size());
    for (size_t k = 0; k < c->at.size(); ++k) {
        double v = 0;
        if (!number(fields[c->at[k]], &v)) {
            *error = "row " + std::to_string(row) + ": " + c->names[k] + " is not a number";
            return false;
        }
        values.push_back(v);
    }
    // Only a whole row is added.
    frames->columns[0].values.push_back(value);
    frames->columns[1].values.push_back(code);
    for (size_t k = 0; k < values.size(); ++k) frames->columns[2 + k].values.push_back(values[k]);
    return true;
}

// The interval runs from the last derived record, and other records in between neither count nor
// reset it: derived records at 1000 and 5000 with a dropped one at 3000 give the class of 4000.
// The first derived record gets 0.
int ViewIntervalClasses::next(double tMicros, double outcome) {
    if (outcome != REPLAY_DECODED_DERIVED) return 0;
    // A time that steps back gets 0 as well, since a negative difference cannot be converted to
    // the unsigned type. It still becomes the new reference below.
    const int c = have_ && tMicros >= previous_
                      ? replayIntervalClass(static_cast<uint64_t>(tMicros - previous_))
                      : 0;
    have_ = true;
    previous_ = tMicros;
    return c;
}

bool viewReadReplayCsv(FILE* csv, ViewSession* session, std::string* error) {
    std::string line;
    if (!readLine(csv, &line)) {
        *error = "the replay wrote no CSV header";
        return false;
    }
    ViewCsvColumns columns;
    ViewTable& frames = session->frames;
    // Asks for the predicted columns even from a fast replay, whose fields there are empty;
    // whether they hold anything is decided after reading.
    if (!viewCsvHeader(line, true, &columns, &frames, error)) return false;
    while (readLine(csv, &line)) {
        if (!viewCsvRow(line, &columns, &frames, error)) return false;
    }
    if (std::ferror(csv)) {
        *error = "reading the replay's CSV back failed";
        return false;
    }
    // Decided before the zeros are blanked below: zeros are finite, so a run whose prediction
    // stayed at zero throughout still counts as predicted.
    session->predicted = false;
    for (double v : frames.find("left_pred_x")->values) {
        if (std::isfinite(v)) session->predicted = true;
    }
    // Until the prediction first takes a controller over, the queries answer all zeros: no
    // predicted pose to show, rather than one at the origin.
    for (const char* side : kSides) {
        // viewCsvHeader succeeded, so all three names are found and each pointer gets set. No
        // column is added in this loop, so the pointers stay valid.
        std::vector<double>* axes[3];
        for (int a = 0; a < 3; ++a) {
            const std::string name = std::string(side) + "_pred_" + "xyz"[a];
            for (ViewColumn& c : frames.columns) {
                if (c.name == name) axes[a] = &c.values;
            }
        }
        for (size_t k = 0; k < axes[0]->size(); ++k) {
            // Only a row with all three exactly 0 is blanked; a 0 on one axis alone may be a real
            // coordinate.
            if ((*axes[0])[k] == 0 && (*axes[1])[k] == 0 && (*axes[2])[k] == 0) {
                for (std::vector<double>* axis : axes) (*axis)[k] = std::nan("");
            }
        }
    }
    if (!session->predicted) {
        // A fast replay has no prediction: the series is absent rather than empty.
        std::vector<ViewColumn> kept;
        for (ViewColumn& c : frames.columns) {
            if (c.name.find("_pred_") == std::string::npos) kept.push_back(std::move(c));
        }
        frames.columns = std::move(kept);
    }
    frames.columns.push_back({"interval_class", 1, false, intervalClasses(frames)});
    // Marks from an earlier read are dropped; session->extra is left as it is.
    session->marks.clear();
    deriveMarks(frames, &session->marks);
    return true;
}
