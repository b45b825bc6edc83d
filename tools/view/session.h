// What the session page shows, gathered from the replay engine's CSV: one column of numbers per
// field (record times, poses, controller states, levels, outcomes), the marks of the timeline
// (holds, home presses, tracking losses, dropped records), and the optional series that are
// simply absent when nothing provides them (the truth, a prediction at a fixed horizon).
// Built and read on one thread; nothing shared.
#ifndef BRIX_TOOLS_VIEW_SESSION_H
#define BRIX_TOOLS_VIEW_SESSION_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One field over all rows of a table. The page stores round(value / scale) as a whole number,
// so `scale` is the resolution the page keeps (1e-5 m for positions). A value that is not finite
// (an empty CSV field, a NaN pose) stays not finite in the page. A wide column (times in
// microseconds) keeps 64 bits.
struct ViewColumn {
    std::string name;
    double scale = 1.0;
    bool wide = false;
    std::vector<double> values;
};

// Rows sampled at one set of times: the records of the capture, or the truth's samples.
struct ViewTable {
    std::string name;
    std::vector<ViewColumn> columns;
    size_t rows() const { return columns.empty() ? 0 : columns[0].values.size(); }
    const ViewColumn* find(const std::string& column) const;
};

// A span on the timeline, in microseconds from the first record; an instant when end == start.
struct ViewMark {
    std::string kind;  // "hold", "home", "loss", "clock" or "drop"
    // The side or device, the drop's cause, or the clock's "unlocked", "relock", "held back".
    std::string detail;
    uint64_t start = 0;
    uint64_t end = 0;
};

struct ViewSession {
    ViewTable frames;              // one row per record, the column "t_us" first
    std::vector<ViewTable> extra;  // "truth", "horizon": present only when provided
    std::vector<ViewMark> marks;
    bool predicted = false;  // the frames carry the prediction thread's positions
};

// Reads a CSV written by the replay engine (header line first) into `frames` and derives the
// marks and the derived-mode interval class of each record. False with a message when the text
// is not such a CSV.
bool viewReadReplayCsv(FILE* csv, ViewSession* session, std::string* error);

// An empty table of poses at their own times: "t_us" (wide), then each device's x y z qx qy qz
// qw at the frames' scales, and its "tracked" flag when asked for (the truth's, the horizon's).
ViewTable viewPoseTable(const std::string& name, bool tracked);

// The same CSV a line at a time, as a live stream brings it: the header sets up `frames` with
// the page's columns ("t_us", "outcome", then the rest; the prediction thread's positions only
// when `predicted`), and each row adds one row to every column, or none when it is not the
// replay's. viewReadReplayCsv reads a file through these.
struct ViewCsvColumns {
    std::vector<int> at;             // the CSV field of each column after t_us and outcome
    std::vector<std::string> names;  // its CSV name, for messages
    int tAt = -1;
    int outcomeAt = -1;
    size_t fields = 0;
    uint64_t rows = 0;
};
bool viewCsvHeader(const std::string& line, bool predicted, ViewCsvColumns* columns,
                   ViewTable* frames, std::string* error);
bool viewCsvRow(const std::string& line, ViewCsvColumns* columns, ViewTable* frames,
                std::string* error);

// The derived-mode frame interval class of each record in turn, as the intake sorts it: from
// the microseconds field of the time since the previous derived-mode record. 0 for the first
// such record and for every record of another outcome.
class ViewIntervalClasses {
  public:
    int next(double tMicros, double outcome);

  private:
    bool have_ = false;
    double previous_ = 0;
};

#endif
