// A series of non-negative figures (a controller's errors in millimetres, one per new position)
// summarised in bounded memory, so that a live session's decoder, which never ends, does not
// grow with it. Count, mean and maximum are exact always. The median and the 95th percentile
// (nearest rank) are exact while the series holds at most kSeriesExactValues figures; past that
// the figures move into a histogram of bins 1/1024 of a power of two wide, and a percentile is
// its bin's middle: within 0.05 % of the exact one. Memory: at most 512 kB for the figures or
// 200 kB for the histogram.
// One thread at a time.
#ifndef BRIX_TOOLS_COMMON_SERIES_H
#define BRIX_TOOLS_COMMON_SERIES_H

#include <cstddef>
#include <cstdint>
#include <vector>

// 65536 figures: about 18 minutes of a controller's positions at 60 Hz.
constexpr size_t kSeriesExactValues = size_t{1} << 16;

class ToolSeries {
  public:
    // A figure that is not finite or below 0 is not counted.
    void add(double value);
    size_t size() const { return static_cast<size_t>(count_); }
    bool empty() const { return count_ == 0; }
    // Whether the percentiles are exact (every figure kept).
    bool exact() const { return bins_.empty(); }
    double mean() const;
    double max() const { return max_; }
    // Nearest rank: the smallest figure with at least `fraction` of the series at or below it.
    // 0 for an empty series.
    double percentile(double fraction) const;

  private:
    void toHistogram();
    uint64_t count_ = 0;
    double sum_ = 0.0;
    double max_ = 0.0;
    std::vector<double> values_;  // while exact
    std::vector<uint32_t> bins_;  // once past kSeriesExactValues
};

#endif
