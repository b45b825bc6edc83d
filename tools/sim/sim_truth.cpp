/*
 * Turns simulated device states into truth poses and writes them as one file, the poses at fixed
 * steps first and the record entries after them. The step count follows from the latest arrival
 * and goes into the header before the writer starts, so the records must be complete by then. Each
 * step asks the stateAt callback for a frame and maps it with kitSimTruthPoses.
 */
#include "sim/sim_truth.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "decode/controls.h"
#include "predict/predict.h"

namespace {

TruthPose truthOf(const KitSimPose& p) {
    TruthPose t;
    t.pos = p.pos;
    const double n =
        std::sqrt(static_cast<double>(p.rot.x) * p.rot.x + static_cast<double>(p.rot.y) * p.rot.y +
                  static_cast<double>(p.rot.z) * p.rot.z + static_cast<double>(p.rot.w) * p.rot.w);
    // A rotation of length zero becomes all zeros instead of NaN from a division by zero.
    t.rot = n > 0 ? BrixQuatXYZW{static_cast<float>(p.rot.x / n), static_cast<float>(p.rot.y / n),
                                 static_cast<float>(p.rot.z / n), static_cast<float>(p.rot.w / n)}
                  : BrixQuatXYZW{0.0f, 0.0f, 0.0f, 0.0f};
    t.tracked = statusIsTracked(p.status) ? 1 : 0;
    return t;
}

}  // namespace

extern "C" {

void kitSimTruthPoses(const KitSimFrame* f, TruthPose poses[TRUTH_DEVICES]) {
    poses[0] = truthOf(f->hmd);
    poses[1] = truthOf(f->left.pose);
    poses[2] = truthOf(f->right.pose);
    // The base station: only its y, from the height offset; the rotation stays all zero.
    TruthPose base;
    base.pos = BrixVector3{0.0f, f->baseStationY, 0.0f};
    base.rot = BrixQuatXYZW{0.0f, 0.0f, 0.0f, 0.0f};
    base.tracked = 1;
    poses[3] = base;
}

uint32_t kitSimTruthStepCount(int64_t startMicros, const TruthRecord* records, uint32_t count) {
    // Starting from startMicros covers an empty list, which still gets the tail: 100000 / 1000 + 1
    // = 101 steps. The loop takes the maximum, so the arrivals need not be in order.
    int64_t last = startMicros;
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].arrivalMicros > last) last = records[i].arrivalMicros;
    }
    const int64_t span = last + KIT_SIM_TRUTH_TAIL_MICROS - startMicros;
    // Rounds up, then counts the step at time zero: a span of 100500 us gives 101 + 1 = 102 steps,
    // the last at 101000 us.
    return static_cast<uint32_t>(
        (span + KIT_SIM_TRUTH_STEP_MICROS - 1) / KIT_SIM_TRUTH_STEP_MICROS + 1);
}

int32_t kitSimWriteTruth(FILE* file, const TruthHeader* header, int64_t startMicros,
                         KitSimStateAt stateAt, const void* context, const TruthRecord* records,
                         uint32_t count) {
    // A copy, so the caller's header stays as it was.
    TruthHeader h = *header;
    h.stepMicros = KIT_SIM_TRUTH_STEP_MICROS;
    h.firstMicros = startMicros;
    h.stepCount = kitSimTruthStepCount(startMicros, records, count);
    h.recordCount = count;
    TruthWriter w;
    if (!truthWriterStart(&w, file, &h)) return 0;
    for (uint32_t k = 0; k < h.stepCount; ++k) {
        // Divided as the records' sample times are (sim/generator.cpp): a step and a sample at
        // the same microsecond see the same state, a loss's first moment included.
        const double seconds = static_cast<double>(k) * KIT_SIM_TRUTH_STEP_MICROS / 1e6;
        const KitSimFrame f = stateAt(context, seconds);
        TruthPose poses[TRUTH_DEVICES];
        kitSimTruthPoses(&f, poses);
        truthWriterStep(&w, poses);
    }
    for (uint32_t i = 0; i < count; ++i) truthWriterRecord(&w, &records[i]);
    return truthWriterClose(&w);
}

}  // extern "C"
