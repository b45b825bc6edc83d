// The simulator's truth file (docs/truth-format.md), read into a table of the session page: the
// true pose of each device, thinned to about 120 samples a second (the page interpolates between
// them), with times in microseconds from the capture's first record. Any thread; nothing shared.
// The file was checked whole by the truth format's own reader (truth/truth.h) and against the
// capture (replay/replay_tool.h).
#ifndef BRIX_TOOLS_VIEW_TRUTH_H
#define BRIX_TOOLS_VIEW_TRUTH_H

#include <cstdint>
#include "truth/truth.h"
#include "view/session.h"

// "truth": t_us (wide, signed), then per device x y z qx qy qz qw tracked.
// `firstRecordMicros` is the capture's first record timestamp, the page's time origin.
ViewTable viewTruthTable(const TruthView& truth, uint64_t firstRecordMicros);

#endif
