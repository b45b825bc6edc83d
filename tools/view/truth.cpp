/*
 * Samples the truth steps at a fixed stride into a column-wise pose table, appending one value to
 * each column per sampled step.
 */
#include "view/truth.h"

namespace {

constexpr uint32_t kPageSampleMicros = 8333;  // about 120 a second

}  // namespace

ViewTable viewTruthTable(const TruthView& truth, uint64_t firstRecordMicros) {
    TruthView view = truth;
    ViewTable t = viewPoseTable("truth", true);
    auto addStep = [&](uint32_t k) {
        TruthPose poses[TRUTH_DEVICES];
        const int64_t time = truthStep(&view, k, poses);
        // Subtracting as doubles keeps a step before the first record negative; mixed signed and
        // unsigned integers would wrap.
        t.columns[0].values.push_back(static_cast<double>(time) -
                                      static_cast<double>(firstRecordMicros));
        size_t column = 1;
        for (const TruthPose& p : poses) {
            const float values[7] = {p.pos.x, p.pos.y, p.pos.z, p.rot.x, p.rot.y, p.rot.z, p.rot.w};
            for (float v : values) t.columns[column++].values.push_back(v);
            t.columns[column++].values.push_back(p.tracked & TRUTH_FLAG_TRACKED);
        }
    };
    // The last step too, so that the page's truth reaches to its end.
    const uint32_t steps = view.header.stepCount;
    // Rounds up, so samples are never closer than the target: 1000 µs steps give (8333 + 999) /
    // 1000 = 9.
    const uint32_t stride =
        (kPageSampleMicros + view.header.stepMicros - 1) / view.header.stepMicros;
    for (uint32_t k = 0; k < steps; k += stride) addStep(k);
    if ((steps - 1) % stride != 0) addStep(steps - 1);
    return t;
}
