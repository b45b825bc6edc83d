#include "common/series.h"

#include <algorithm>
#include <cmath>

namespace {

// Bins of 1/1024 of a power of two, over the powers 2^-20 (about 1e-6) to 2^30 (about 1e9):
// an error in millimetres below the first bin counts in it, one beyond the last in the last.
constexpr int kBinsPerPower = 1024;
constexpr int kLowestPower = -20;
constexpr int kPowers = 50;
constexpr size_t kBins = static_cast<size_t>(kBinsPerPower) * kPowers;

size_t binOf(double value) {
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent
    if (value <= 0.0 || exponent <= kLowestPower) return 0;
    if (exponent > kLowestPower + kPowers) return kBins - 1;
    const int step = static_cast<int>((mantissa - 0.5) * 2.0 * kBinsPerPower);
    return static_cast<size_t>((exponent - kLowestPower - 1) * kBinsPerPower +
                               std::min(step, kBinsPerPower - 1));
}

double middleOf(size_t bin) {
    const int power = static_cast<int>(bin / kBinsPerPower) + kLowestPower;
    const double step = static_cast<double>(bin % kBinsPerPower) + 0.5;
    // The bin spans [2^power, 2^(power + 1)) in kBinsPerPower steps.
    return std::ldexp(0.5 + step / (2.0 * kBinsPerPower), power + 1);
}

}  // namespace

void ToolSeries::add(double value) {
    if (!std::isfinite(value) || value < 0.0) return;
    if (bins_.empty() && values_.size() == kSeriesExactValues) toHistogram();
    if (bins_.empty()) {
        values_.push_back(value);
    } else {
        ++bins_[binOf(value)];
    }
    ++count_;
    sum_ += value;
    max_ = std::max(max_, value);
}

void ToolSeries::toHistogram() {
    bins_.assign(kBins, 0);
    for (double v : values_) ++bins_[binOf(v)];
    std::vector<double>().swap(values_);
}

double ToolSeries::mean() const {
    return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_);
}

double ToolSeries::percentile(double fraction) const {
    if (count_ == 0) return 0.0;
    uint64_t rank = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(count_)));
    if (rank == 0) rank = 1;
    if (rank >= count_) return max_;
    if (bins_.empty()) {
        std::vector<double> sorted = values_;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(rank - 1),
                         sorted.end());
        return sorted[static_cast<size_t>(rank - 1)];
    }
    uint64_t below = 0;
    for (size_t bin = 0; bin < kBins; ++bin) {
        below += bins_[bin];
        // The last bin also holds every figure beyond the range: the maximum bounds it.
        if (below >= rank) return bin == kBins - 1 ? max_ : std::min(middleOf(bin), max_);
    }
    return max_;
}
