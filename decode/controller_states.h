/*
 * Controller state decoding: buttons with the touchpad direction code, touch bits, touchpad
 * axes and the home gesture. The pure core is behind qv7GetLeftControllerStates and
 * qv7GetRightControllerStates (BrixCore.h), which pass the current A5 report in, make the home
 * callback when the core says so, and publish the record.
 *
 * Owns one HomeTimer per controller side (private to controller_states.cpp), the working
 * records LeftControl_mmStates_qv7 / RightControl_mmStates_qv7 (exported data) and the home
 * hook; where a side's fields lie is its descriptor's (decode/controller_side.h).
 *
 * The home callback goes to the Java bridge, which sits above the decoders: the bridge installs
 * the hook when the library is loaded. Until a hook is installed a home gesture calls nothing.
 *
 * Threads: the exported decoders, their timers and records, the intake thread only; the hook is
 * called there, with no lock of the library held, so the host's callback may query or feed the
 * library. installHomeCallbackHook may be called from any thread. The core touches nothing but
 * its arguments and reads the clock (platform/clock.h), any thread.
 */
#ifndef BRIX_DECODE_CONTROLLER_STATES_H
#define BRIX_DECODE_CONTROLLER_STATES_H

#include <sys/time.h>

#include "brix/BrixCore.h"
#include "platform/export_alias.h"
#include "store/side.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The home gesture's timer of one controller, all zero at load and never reset. */
typedef struct HomeTimer {
    bool initialised;
    struct timeval reference;
    struct timeval difference; /* kept between calls: a clock set back leaves it as it was */
    bool armed;
} HomeTimer;

/* What one frame's state decoder publishes. */
typedef struct ControllerStateFrame {
    ControllerState state;
    bool homeFires; /* the home callback is due, with state.buttons */
} ControllerStateFrame;

/* One frame's state of a controller side: record is the side's working record as it stands, whose
 * buttons are the previous frame's; the result is that record with buttons, touches and
 * touchpadAxis replaced. Runs the side's home timer, reading the clock when the timer needs it. */
ControllerStateFrame controllerStateFromReport(Side side, const uint8_t* a5, ControllerState record,
                                               HomeTimer* timer);

typedef void (*HomeCallbackHook)(int32_t buttons);
/* nullptr removes the hook. */
void installHomeCallbackHook(HomeCallbackHook hook);

/* The library's own names of the exported decoders (platform/export_alias.h). */
BRIX_HIDDEN void brix_qv7GetLeftControllerStates(void);
BRIX_HIDDEN void brix_qv7GetRightControllerStates(void);

#ifdef __cplusplus
}
#endif

#endif
