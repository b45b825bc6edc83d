// brix-view-trembling-capture OUT SECONDS: a long capture for measuring brix-view's page (size,
// load time). The scripted scenario repeats every six seconds, which compresses far better than
// a person does; here every device also trembles (a random walk of up to 0.3 mm, a few
// hundredths of a degree, fixed seed) and the whole session drifts slowly, so no two rows
// repeat. Not installed; `make view-measure` runs it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "capture/capture.h"
#include "sim/kit_sim.h"
#include "sim/scenario.h"

namespace {

constexpr double kTrembleMetres = 0.0003;
constexpr double kTrembleRotation = 0.0004;  // quaternion components
constexpr double kDriftMetres = 1.5;
constexpr double kDriftPeriodSeconds = 600;

struct Tremble {
    double p[3] = {};
    double q[3] = {};
};

double walk(double value, double bound, std::mt19937* random) {
    std::uniform_real_distribution<double> step(-bound / 4, bound / 4);
    const double next = value + step(*random);
    return std::fmax(-bound, std::fmin(bound, next));
}

void shake(KitSimPose* pose, Tremble* t, double drift, std::mt19937* random) {
    for (int a = 0; a < 3; ++a) {
        t->p[a] = walk(t->p[a], kTrembleMetres, random);
        t->q[a] = walk(t->q[a], kTrembleRotation, random);
    }
    pose->pos.x += static_cast<float>(t->p[0] + drift);
    pose->pos.y += static_cast<float>(t->p[1]);
    pose->pos.z += static_cast<float>(t->p[2] - 0.5 * drift);
    pose->rot.x += static_cast<float>(t->q[0]);
    pose->rot.y += static_cast<float>(t->q[1]);
    pose->rot.z += static_cast<float>(t->q[2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brix-view-trembling-capture OUT SECONDS\n");
        return 2;
    }
    KitSimScenario scenario = kitSimScenarioDefaults();
    const double seconds = std::atof(argv[2]);
    const int64_t count = static_cast<int64_t>(seconds * scenario.rateHz);
    CaptureWriter writer{};
    if (count <= 0 || !captureWriterOpen(&writer, argv[1], scenario.startMicros)) {
        std::fprintf(stderr, "brix-view-trembling-capture: cannot write %s\n", argv[1]);
        return 1;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-scenario.jitterMicros, scenario.jitterMicros);
    Tremble tremble[3];
    uint8_t a5[REPORT_SIZE];
    uint8_t a6[REPORT_SIZE];
    for (int64_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) / scenario.rateHz;
        KitSimFrame frame = kitSimScenarioFrame(&scenario, std::fmod(t, scenario.seconds));
        const double drift = kDriftMetres * std::sin(2 * M_PI * t / kDriftPeriodSeconds);
        shake(&frame.hmd, &tremble[0], drift, &random);
        shake(&frame.left.pose, &tremble[1], drift, &random);
        shake(&frame.right.pose, &tremble[2], drift, &random);
        kitSimWriteFrame(&frame, a5, a6);
        const int64_t stamp = scenario.startMicros + static_cast<int64_t>(t * 1e6) + jitter(random);
        captureWriterAppend(&writer, static_cast<uint64_t>(stamp), a5, REPORT_SIZE, a6,
                            REPORT_SIZE);
    }
    return captureWriterClose(&writer) ? 0 : 1;
}
