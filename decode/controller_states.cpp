// Controller state decoders: buttons with the touchpad direction code, touch bits, touchpad
// axes, and the home gesture's timer, one per controller.
//
// Intake thread only (sixth and seventh in the fan-out). The home callback is made from here,
// before the frame's state is published and with no lock of the library held, so the host's
// callback may query or feed the library.
#include <cmath>

#include "platform/clock.h"
#include "decode/decoders.h"

extern "C" {
ControllerState LeftControl_mmStates_qv7;
ControllerState RightControl_mmStates_qv7;
}

namespace {

constexpr int32_t kTouchpadCentre = 128;
constexpr float kTouchpadScale = 0.0078125f;  // 1/128
constexpr uint8_t kTouchpadDeadLow = 0;
constexpr uint8_t kTouchpadDeadHigh = 255;
constexpr int32_t kTouchpadPressBit = 1;
constexpr int32_t kDirectionUp = 256;
constexpr int32_t kDirectionDown = 512;
constexpr int32_t kDirectionLeft = 1024;
constexpr int32_t kDirectionRight = 2048;
constexpr int32_t kHomeValue = 8;
constexpr suseconds_t kHomeThresholdMicros = 500000;

struct HomeTimer {
    bool initialised;
    struct timeval reference;
    struct timeval difference;  // kept between calls: a clock set back leaves it as it was
    bool armed;
};

HomeTimer leftHomeTimer;
HomeTimer rightHomeTimer;

struct ControllerSide {
    int buttonsOffset;
    int touchesOffset;
    int touchpadXOffset;
    int touchpadYOffset;
    ControllerState* record;
    HomeTimer* timer;
    void (*publish)(ControllerState);
};

const ControllerSide kLeft = {A5_LEFT_BUTTONS,        A5_LEFT_TOUCHES,           A5_LEFT_TOUCHPAD_X,
                              A5_LEFT_TOUCHPAD_Y,     &LeftControl_mmStates_qv7, &leftHomeTimer,
                              &setLeftControllerState};
const ControllerSide kRight = {
    A5_RIGHT_BUTTONS,           A5_RIGHT_TOUCHES, A5_RIGHT_TOUCHPAD_X,     A5_RIGHT_TOUCHPAD_Y,
    &RightControl_mmStates_qv7, &rightHomeTimer,  &setRightControllerState};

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

void armedCheck(HomeTimer& timer, int32_t buttons) {
    struct timeval now;
    brixClockNow(&now);
    tim_subtract(&timer.difference, &timer.reference, &now);
    if (!intervalExceedsThreshold(timer)) return;
    CallVRHome(buttons);
    timer.reference = now;
    timer.armed = false;
}

void runHomeTimer(HomeTimer& timer, int32_t previousButtons, int32_t buttons) {
    if (buttons == kHomeValue && previousButtons != kHomeValue) {
        struct timeval now;
        brixClockNow(&now);
        tim_subtract(&timer.difference, &timer.reference, &now);
        timer.reference = now;
        if (intervalExceedsThreshold(timer)) {
            timer.armed = true;
            // With the reference just reset this finds a tiny interval and does not fire.
            armedCheck(timer, buttons);
        } else {
            timer.armed = false;
        }
        return;
    }
    if (timer.armed) armedCheck(timer, buttons);
}

void decodeControllerState(const ControllerSide& side) {
    const uint8_t* a5 = ggchar1_qv7;
    HomeTimer& timer = *side.timer;
    if (!timer.initialised) {
        brixClockNow(&timer.reference);
        timer.initialised = true;
    }
    int32_t buttons = charToInt(a5, side.buttonsOffset, 1);
    const int32_t touches = charToInt(a5, side.touchesOffset, 1);
    const float x = touchpadAxis(a5[side.touchpadXOffset]);
    const float y = touchpadAxis(a5[side.touchpadYOffset]);
    // Added arithmetically, so a negative buttons byte keeps its sign under the code.
    if ((buttons & kTouchpadPressBit) != 0) buttons += directionCode(x, y);

    runHomeTimer(timer, side.record->buttons, buttons);

    side.record->buttons = buttons;
    side.record->touches = touches;
    side.record->touchpadAxis.x = x;
    side.record->touchpadAxis.y = y;
    side.publish(*side.record);
}

}  // namespace

extern "C" {

void qv7GetLeftControllerStates(void) {
    decodeControllerState(kLeft);
}

void qv7GetRightControllerStates(void) {
    decodeControllerState(kRight);
}

}  // extern "C"
