/*
 * The demo's scripted session: ten seconds of one kit at 60 Hz in derived mode, with a few
 * pairs of other kits mixed into the stream. Times are seconds from the first record:
 * The host chooses headset type DEMO_HMD_TYPE at start-up and connects the kit. Then:
 *  - 0.5-4.5 s the user walks 3.2 m, turning 90 degrees to the left (toward -x) on the way;
 *    afterwards stands and glances around (8.0-10.0 s); the head bobs with the steps;
 *  - 1.20-1.30 s six pairs of a kit with another key (they decipher to noise);
 *  - 2.0 s the host learns the kit's channel and sets the channel key (DEMO_CHANNEL_KEY);
 *  - 3.0 s the left battery drops from level 3 to 2; 9.0 s the right one from 2 to 1;
 *  - 4.8 s the left grip closes (a ball picked up), 5.2-5.6 s wind-up behind the shoulder,
 *    5.6-5.8 s throw forward, grip released at 5.8 s at about 6 m/s, follow-through to 5.9 s;
 *  - 6.4-6.8 s the right controller loses tracking (status 0) while it moves;
 *  - 7.0-7.4 s right touchpad swiped left to right, 7.6-8.0 s bottom to top, pressed at the
 *    top 7.9-8.0 s;
 *  - 7.20-7.33 s eight pairs of a kit on another channel (DEMO_FOREIGN_CHANNEL);
 *  - 8.7-9.4 s the right home button is held alone; the home timer's reference is the first
 *    frame, so the press arms it (700,000 us since) and the callback falls about 9.2 s;
 *  - 9.5-9.7 s a burst of DEMO_CLICKS fast clicks of the left touchpad press, each one frame
 *    down and one up, while the host's render thread hitches for DEMO_HITCH_SECONDS: polling
 *    sees at most one of them, the input events every one.
 *
 * The kit's own records carry the delivery jitter of the scenario settings; the foreign ones
 * sit halfway between two of the kit's frames. Pure functions; any thread (the foreign-key
 * records briefly swap the library's key, see kitSimEncipherForeign).
 */
#ifndef BRIX_TOOLS_DEMO_SCENARIO_H
#define BRIX_TOOLS_DEMO_SCENARIO_H

#include <stdint.h>

#include "sim/kit_sim.h"
#include "sim/scenario.h"

enum {
    DEMO_HMD_TYPE = 1, /* the host's setHmdType; its centre is hmdTypeTrackingCentre's */
    DEMO_CHANNEL_KEY = 7,
    DEMO_FOREIGN_CHANNEL = 9,
    DEMO_KIT_FRAMES = 600,
    DEMO_FOREIGN_KEY_RECORDS = 6,
    DEMO_FOREIGN_CHANNEL_RECORDS = 8,
    DEMO_RECORDS = DEMO_KIT_FRAMES + DEMO_FOREIGN_KEY_RECORDS + DEMO_FOREIGN_CHANNEL_RECORDS
};

#define DEMO_RATE_HZ 60.0
#define DEMO_CHANNEL_KEY_SECONDS 2.0
#define DEMO_GRIP_RELEASE_SECONDS 5.8
#define DEMO_HOME_PRESS_SECONDS 8.7
#define DEMO_CLICKS_SECONDS 9.5
#define DEMO_HITCH_SECONDS 0.2
enum { DEMO_CLICKS = 6 };

#ifdef __cplusplus
extern "C" {
#endif

typedef enum DemoRecordKind {
    DEMO_RECORD_KIT = 0,
    DEMO_RECORD_FOREIGN_KEY = 1,
    DEMO_RECORD_FOREIGN_CHANNEL = 2
} DemoRecordKind;

/* The settings the demo takes from a KitSimScenario: jitterMicros, seed and startMicros. The
 * rest (length, rate, mode, variant, channel, faults) is the demo's own. Valid when the jitter
 * keeps a kit frame away from its foreign neighbours (below a quarter of the frame period). */
int32_t demoScenarioValid(const KitSimScenario* settings);

/* The kit's state at a time, in seconds from the first record. */
KitSimFrame demoScenarioFrame(double seconds);

/* Record `index` (0..DEMO_RECORDS-1) in time order: its kind, timestamp and reports as sent.
 * Returns the number of inexact fields (see kitSimWritePlain), or -1 for an index out of range. */
int32_t demoScenarioRecord(const KitSimScenario* settings, int32_t index, DemoRecordKind* kind,
                           int64_t* timestampMicros, uint8_t a5[REPORT_SIZE],
                           uint8_t a6[REPORT_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
