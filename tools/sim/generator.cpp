/*
 * Turns a scenario into the report pairs a kit would send and the truth data that goes with them.
 * Two constructors bind a scenario's functions to untyped contexts, and the record and truth
 * functions then work only through those pointers. A record's sample time picks the state to
 * encode, while its arrival time becomes the timestamp. Reports and truth records are computed
 * separately from the same index, so both must apply the same timing and fault rules to stay
 * matched.
 */
#include "sim/generator.h"

#include <cstdio>
#include <cstring>

#include "sim/sim_truth.h"

namespace {

// A scenario's own function called through the generator's untyped context.
template <typename Scenario, typename Result, typename Arg, Result (*F)(const Scenario*, Arg)>
Result through(const void* context, Arg arg) {
    // The cast is unchecked: each context must be paired with functions instantiated for its own
    // scenario type.
    return F(static_cast<const Scenario*>(context), arg);
}

constexpr auto choreographyFrame =
    &through<KitSimScenario, KitSimFrame, double, &kitSimScenarioFrame>;
constexpr auto choreographySample =
    &through<KitSimScenario, int64_t, int32_t, &kitSimScenarioSampleMicros>;
constexpr auto choreographyArrival =
    &through<KitSimScenario, int64_t, int32_t, &kitSimScenarioArrivalMicros>;
constexpr auto motionReported = &through<MotionScenario, KitSimFrame, double, &motionScenarioFrame>;
constexpr auto motionTruth =
    &through<MotionScenario, KitSimFrame, double, &motionScenarioTrueFrame>;
constexpr auto motionSample =
    &through<MotionScenario, int64_t, int32_t, &motionScenarioSampleMicros>;
constexpr auto motionArrival =
    &through<MotionScenario, int64_t, int32_t, &motionScenarioArrivalMicros>;

// Picks the last record of every group: with badMarkerEvery 5, indices 4, 9 and 14. Zero or less
// turns the fault off, and testing that first avoids a remainder by zero.
bool badMarker(const KitSimScenario& s, int32_t index) {
    return s.badMarkerEvery > 0 && index % s.badMarkerEvery == s.badMarkerEvery - 1;
}

// Here the context is the whole generator, from which the motion's own context is unwrapped for
// the truth writer.
KitSimFrame truthAt(const void* context, double seconds) {
    const KitSimMotion& m = static_cast<const KitSimGenerator*>(context)->motion;
    return m.truth(m.context, seconds);
}

}  // namespace

extern "C" {

KitSimGenerator kitSimChoreography(const KitSimScenario* settings) {
    // The choreography reports what it does: its losses of tracking move on with status 0.
    return KitSimGenerator{"choreography",
                           settings,
                           -1,
                           {settings, choreographyFrame, choreographyFrame},
                           {settings, choreographySample, choreographyArrival, nullptr}};
}

// The settings point into the scenario itself, so the scenario must outlive the returned
// generator.
KitSimGenerator kitSimMotionGenerator(const MotionScenario* scenario) {
    return KitSimGenerator{motionScenarioName(scenario->kind),
                           &scenario->timing,
                           scenario->hmdType,
                           {scenario, motionReported, motionTruth},
                           {scenario, motionSample, motionArrival, nullptr}};
}

int32_t kitSimGeneratorRecordCount(const KitSimGenerator* g) {
    if (g->arrival.count != nullptr) return g->arrival.count(g->arrival.context);
    return kitSimScenarioRecordCount(g->settings);
}

int32_t kitSimGeneratorRecord(const KitSimGenerator* g, int32_t index, int64_t* timestampMicros,
                              uint8_t a5[REPORT_SIZE], uint8_t a6[REPORT_SIZE]) {
    const KitSimScenario& s = *g->settings;
    *timestampMicros = g->arrival.arrivalMicros(g->arrival.context, index);
    // Divided, not multiplied by 1e-6: a sample on a whole millisecond is then that time exactly,
    // as the choreography's windows (5.0 to 5.4 s) expect.
    const double t =
        static_cast<double>(g->arrival.sampleMicros(g->arrival.context, index) - s.startMicros) /
        1e6;
    // Evaluated at the sample time, so latency and jitter shift the timestamp but never the
    // encoded pose.
    const KitSimFrame frame = g->motion.reported(g->motion.context, t);
    const int32_t inexact = kitSimWritePlain(&frame, a5, a6);
    if (s.foreignKey) {
        kitSimEncipherForeign(a5, a6);
    } else {
        kitSimEncipher(a5, a6);
    }
    // The marker travels in plain: a wrong one is written after enciphering.
    if (badMarker(s, index)) a6[A6_MARKER] = REPORT_MARKER_A5;
    return inexact;
}

TruthRecord kitSimGeneratorTruthRecord(const KitSimGenerator* g, int32_t index) {
    TruthRecord r;
    r.arrivalMicros = g->arrival.arrivalMicros(g->arrival.context, index);
    r.sampleMicros = g->arrival.sampleMicros(g->arrival.context, index);
    // Decided from the settings alone, without building the reports; a new fault that stops
    // decoding must be added here as well.
    r.flags = badMarker(*g->settings, index) || g->settings->foreignKey
                  ? 0u
                  : uint32_t{TRUTH_RECORD_DECODED};
    return r;
}

int32_t kitSimGeneratorWriteTruth(const KitSimGenerator* g, const char* path,
                                  const TruthRecord* records, uint32_t count) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 0;
    const int32_t written = kitSimGeneratorWriteTruthTo(g, file, records, count);
    // Closing flushes buffered data, so a failed close also counts as a failed write. The file is
    // closed even when writing failed.
    return std::fclose(file) == 0 ? written : 0;
}

int32_t kitSimGeneratorWriteTruthTo(const KitSimGenerator* g, FILE* file,
                                    const TruthRecord* records, uint32_t count) {
    TruthHeader header;
    // Clears the name's tail too, since snprintf writes nothing past the terminator; a longer name
    // is cut to fit.
    std::memset(&header, 0, sizeof header);
    header.hmdType = g->hmdType;
    header.hmdTrackingCenter = motionScenarioTrackingCenter(g->hmdType);
    std::snprintf(header.scenario, sizeof header.scenario, "%s", g->name);
    return kitSimWriteTruth(file, &header, g->settings->startMicros, &truthAt, g, records, count);
}

}  // extern "C"
