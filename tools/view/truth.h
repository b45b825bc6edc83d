// The simulator's truth file (docs/truth-format.md), read into a table of the session page: the
// true pose of each device, thinned to about 120 samples a second (the page interpolates between
// them), with times in microseconds from the capture's first record. Any thread; nothing shared.
// The file is checked whole by the truth format's own reader (truth/truth.h).
#ifndef BRIX_TOOLS_VIEW_TRUTH_H
#define BRIX_TOOLS_VIEW_TRUTH_H

#include <cstdint>
#include <string>
#include <vector>

#include "view/session.h"

struct ViewTruth {
    ViewTable table;  // "truth": t_us (wide, signed), then per device x y z qx qy qz qw tracked
    int32_t headsetType = -1;  // the setHmdType value the truth's head poses assume, -1 none
};

// `firstRecordMicros` is the capture's first record timestamp, the page's time origin.
bool viewReadTruth(const std::vector<uint8_t>& bytes, uint64_t firstRecordMicros, ViewTruth* truth,
                   std::string* error);

#endif
