/*
 * The sample clock: the kit measures on a steady frame clock of its own, which the phone cannot
 * read; this module recovers it from the frames' arrival times and stamps each frame with the
 * moment the kit measured it, on the monotonic clock. The frames that arrive with the least
 * delay trace the clock's lower envelope, a line: time = origin + index * period. Until a line
 * is fitted for the current run of frames, a stamp is the arrival itself.
 *
 * Owns: the stamper (the current run of frames, the line it stamps by, the last burst), the
 * ring of recent arrivals with their stamps and frame indices, the fitted line, the fitter's
 * buckets of the lowest arrivals (the slope's longer past), the tools' stamp seam, the tests'
 * seam inside a fit, and the counters of GetSampleClock.
 *
 * Threads:
 *  - sampleClockStamp: the decoding thread only (one at a time, as the pose history's writer),
 *    once per decoded frame. A few arithmetic steps; the fit is left to the readers.
 *  - sampleClockUpdate, brix_GetSampleClock: any thread. The first call after a frame fits the
 *    line to the recent arrivals under a flag that no caller waits for (a caller that finds a
 *    fit in progress goes on with the line as it is) and publishes it behind a sequence counter,
 *    unless a frame came during the fit (the next call fits again); the other calls return at
 *    once. The fit also sees a change of the kit's period, which it publishes as a request to
 *    drop the line that the stamper takes up at the next frame.
 *  - sampleClockSetStampSource: a tool's driver thread, while no frame is handed in.
 *  - sampleClockSetFitHook: a test's thread, while no thread fits.
 */
#ifndef BRIX_STORE_SAMPLE_CLOCK_H
#define BRIX_STORE_SAMPLE_CLOCK_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"
#include "store/pose_history.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* The kit's nominal frame periods, microseconds: 60, 30 and 20 frames a second. */
    SAMPLE_CLOCK_PERIOD_1_MICROS = 16667,
    SAMPLE_CLOCK_PERIOD_2_MICROS = 33334,
    SAMPLE_CLOCK_PERIOD_3_MICROS = 50001,
    /* Frames handed in together whose stamps can still be revised; a longer burst drops the
     * estimate. 32 frames are half a second at 60 Hz. */
    SAMPLE_CLOCK_MAX_BURST = 32,
    /* Recent arrivals kept for the fit (2 s at 60 Hz with a margin for the writer). */
    SAMPLE_CLOCK_ARRIVALS = 128
};

/* Every tuning constant of the estimate. */
typedef struct SampleClockSettings {
    int64_t gapNanos;         /* a longer pause between two arrivals drops the estimate */
    int64_t lockSpanNanos;    /* arrivals spanning this much since the drop are needed to lock */
    int32_t lockFrames;       /* ... and at least this many of them */
    int32_t periodSteps;      /* this many index steps in a row, all whole multiples of 2 (or
                                 all of 3), show the fit that the kit's period changed: dropped */
    int64_t windowNanos;      /* the line touches the arrivals of at most this last span (and
                                 the ring's 120) */
    int64_t earlyNanos;       /* a frame may arrive this much before the line says it was
                                 measured (the line's own error); earlier drops the estimate */
    double maxSkewPpm;        /* the fitted period is kept within this of the nominal */
    int64_t touchNanos;       /* the line touches the envelope of at least this last span ... */
    double slopeErrorNanos;   /* ... and of a longer one, up to windowNanos, over which the
                                 slope's uncertainty adds up to this much */
    double priorSkewPpm;      /* the spread of the kits' crystals: a slope from scattered
                                 arrivals is drawn towards the nominal period by this prior */
    int64_t delayWindowNanos; /* the delay figures of GetSampleClock cover this last span */
    int32_t stepFrames;       /* a step of the kit's clock to later: the last stepFrames arrivals */
    int64_t stepSpanNanos;    /* (spanning at least this) all lie more than stepNanos, or more */
    int64_t stepNanos;        /* than the mean delay before them, above the line; the line
                                 moves to them, its slope stays (the slope leaves them out) */
} SampleClockSettings;

SampleClockSettings sampleClockDefaultSettings(void);

/* Stamps a decoded frame that arrived at arrivalNanos (monotonic). Returns its stamp: never
 * later than the arrival (unless the clock gave this frame the time of the previous one or an
 * earlier time: stamps still rise strictly, by 1 ns), strictly later than the previous frame's.
 * When the frame joins a burst, the stamps of the burst's earlier frames change, never to
 * later: *revised is their number (0 otherwise) and revisedStamps[0 .. *revised - 1] their new
 * stamps, oldest first, the last one the frame just before this one.
 * `poses` are the frame's published poses in DeviceType order (or nullptr), read during the
 * call only: when a burst spans more slots of the kit's clock than it has frames (one lost
 * inside it, or the newest still on its way), its members go to the slots where a smooth motion
 * of the head and both controllers, these poses and the pose history's earlier frames (as the
 * intake appends every frame with its stamp), explains them best; without them, to the newest
 * slots. */
int64_t sampleClockStamp(int64_t arrivalNanos,
                         const TrackedDevicePose* const poses[POSE_HISTORY_DEVICES],
                         int64_t revisedStamps[SAMPLE_CLOCK_MAX_BURST], int32_t* revised);

/* The seam of the tools that know when each frame was measured (the replay's run with true
 * sample times). Installed, every decoded frame is stamped with what `source` returns for it,
 * called on the decoding thread with the frame's arrival, in place of the estimate, which sees
 * none of these frames; stamps still rise strictly (a time not after the previous stamp becomes
 * that stamp + 1 ns). nullptr restores the estimate, which starts a new run. Install or remove
 * it only while no frame is being handed in: the pair (source, context) is not swapped as one. */
typedef int64_t (*SampleClockStampSource)(void* context, int64_t arrivalNanos);
void sampleClockSetStampSource(SampleClockStampSource source, void* context);

/* The tests' seam inside a fit: installed, `hook` is called with `context` by the fitting
 * thread between the fit and the line's publication, as if that thread were held up there.
 * nullptr removes it. Install or remove it only while no thread fits. */
typedef void (*SampleClockFitHook)(void* context);
void sampleClockSetFitHook(SampleClockFitHook hook, void* context);

/* Fits the line to the arrivals since the last fit, if there are new ones and no other thread
 * is fitting. Never waits. Returns 1 when the published line is fitted to every arrival
 * recorded before the call (this call fitted them, or an earlier one had), 0 when they are left
 * to a later call: another thread was fitting, or frames came during this fit, which is then
 * not published (a line is never published from arrivals older than the newest). */
int32_t sampleClockUpdate(void);

/* The body of the exported GetSampleClock, under the name the library's own code calls
 * (platform/export_alias.h). */
BRIX_HIDDEN void brix_GetSampleClock(BrixSampleClock* out);

#ifdef __cplusplus
}
#endif

#endif
