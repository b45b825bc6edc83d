// Controller state decoders, sixth and seventh in the fan-out. The home callback is made
// before the frame's state is published.
#include "decode/controller_states.h"

#include <atomic>
#include <cmath>

#include "decode/controller_side.h"
#include "decode/controls.h"
#include "decode/current_reports.h"
#include "decode/report_bytes.h"
#include "platform/clock.h"

extern "C" {
ControllerState LeftControl_mmStates_qv7;
ControllerState RightControl_mmStates_qv7;
}

namespace {

constexpr int32_t kTouchpadCentre = 128;
constexpr float kTouchpadScale = 0.0078125f;  // 1/128
constexpr int32_t kTouchpadPressBit = 1;
constexpr int32_t kDirectionUp = 256;
constexpr int32_t kDirectionDown = 512;
constexpr int32_t kDirectionLeft = 1024;
constexpr int32_t kDirectionRight = 2048;
constexpr suseconds_t kHomeThresholdMicros = 500000;

// Each side's home timer and working record, owned here; where the side's fields lie and
// which setter publishes it are in its descriptor (decode/controller_side.h).
HomeTimer homeTimers[kSideCount];
ControllerState* const kWorkingStates[kSideCount] = {&LeftControl_mmStates_qv7,
                                                     &RightControl_mmStates_qv7};

std::atomic<HomeCallbackHook> homeHook{nullptr};

float touchpadAxis(uint8_t value) {
    if (value == kTouchpadDeadLow || value == kTouchpadDeadHigh) return 0.0f;
    return static_cast<float>(kTouchpadCentre - value) * kTouchpadScale;
}

// At most one code: each row needs one magnitude strictly above the other, so equal magnitudes
// (both zero included) add nothing.
int32_t directionCode(float x, float y) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    if (y > 0.0f && ay > ax) return kDirectionUp;
    if (y < 0.0f && ay > ax) return kDirectionDown;
    if (x < 0.0f && ax > ay) return kDirectionLeft;
    if (x > 0.0f && ax > ay) return kDirectionRight;
    return 0;
}

// Only the microseconds field of an interval counts: 1.2 s reads as 200,000 and 2.7 s as
// 700,000. This is the home gesture's rule, not an oversight.
bool intervalExceedsThreshold(const HomeTimer& timer) {
    return timer.difference.tv_usec > kHomeThresholdMicros;
}

// True when the callback is due.
bool armedCheck(HomeTimer& timer) {
    struct timeval now;
    brixClockNow(&now);
    brix_tim_subtract(&timer.difference, &timer.reference, &now);
    if (!intervalExceedsThreshold(timer)) return false;
    timer.reference = now;
    timer.armed = false;
    return true;
}

// True when the callback is due.
bool runHomeTimer(HomeTimer& timer, int32_t previousButtons, int32_t buttons) {
    if (buttons == kHomeValue && previousButtons != kHomeValue) {
        struct timeval now;
        brixClockNow(&now);
        brix_tim_subtract(&timer.difference, &timer.reference, &now);
        timer.reference = now;
        if (intervalExceedsThreshold(timer)) {
            timer.armed = true;
            // With the reference just reset this finds a tiny interval and does not fire.
            return armedCheck(timer);
        }
        timer.armed = false;
        return false;
    }
    return timer.armed && armedCheck(timer);
}

void decodeAndPublish(Side side) {
    ControllerState* working = kWorkingStates[sideIndex(side)];
    const ControllerStateFrame frame =
        controllerStateFromReport(side, currentReportA5(), *working, &homeTimers[sideIndex(side)]);
    if (frame.homeFires) {
        const HomeCallbackHook hook = homeHook.load(std::memory_order_acquire);
        if (hook != nullptr) hook(frame.state.buttons);
    }
    *working = frame.state;
    controllerSide(side).publishState(*working);
}

}  // namespace

extern "C" {

ControllerStateFrame controllerStateFromReport(Side side, const uint8_t* a5, ControllerState record,
                                               HomeTimer* timer) {
    const ControllerSide& layout = controllerSide(side);
    if (!timer->initialised) {
        brixClockNow(&timer->reference);
        timer->initialised = true;
    }
    int32_t buttons = brix_charToInt(a5, layout.buttonsOffset, 1);
    const int32_t touches = brix_charToInt(a5, layout.touchesOffset, 1);
    const float x = touchpadAxis(a5[layout.touchpadXOffset]);
    const float y = touchpadAxis(a5[layout.touchpadYOffset]);
    // Added arithmetically, so a negative buttons byte keeps its sign under the code.
    if ((buttons & kTouchpadPressBit) != 0) buttons += directionCode(x, y);

    ControllerStateFrame frame;
    frame.homeFires = runHomeTimer(*timer, record.buttons, buttons);
    frame.state = record;
    frame.state.buttons = buttons;
    frame.state.touches = touches;
    frame.state.touchpadAxis.x = x;
    frame.state.touchpadAxis.y = y;
    return frame;
}

void installHomeCallbackHook(HomeCallbackHook hook) {
    homeHook.store(hook, std::memory_order_release);
}

BRIX_HIDDEN void brix_qv7GetLeftControllerStates(void) {
    decodeAndPublish(Side::Left);
}

BRIX_HIDDEN void brix_qv7GetRightControllerStates(void) {
    decodeAndPublish(Side::Right);
}

BRIX_EXPORT_ALIAS(qv7GetLeftControllerStates);
BRIX_EXPORT_ALIAS(qv7GetRightControllerStates);

}  // extern "C"
