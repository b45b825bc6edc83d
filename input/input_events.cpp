// Button and touch events of both controllers: the bits of each decoded frame against the last
// trusted frame's, one event per changed bit, lowest bit first, into the side's queue.
#include "input/input_events.h"

#include <cstring>

#include "decode/controller_side.h"
#include "decode/controls.h"
#include "decode/report_layout.h"
#include "input/event_queue.h"

namespace {

using brixinput::QueuedEvent;
using brixinput::QueueRead;

template <class T>
using StdAtomic = std::atomic<T>;

using Queue = brixinput::EventQueue<StdAtomic, BRIX_INPUT_QUEUE_CAPACITY, BRIX_INPUT_BIT_COUNT>;

// 2 s at the kit's fastest frame rate (120 frames at 60 Hz, SAMPLE_CLOCK_PERIOD_1_MICROS) with
// every bit changing in every frame.
static_assert(Queue::kKept >= uint64_t{120} * uint64_t{BRIX_INPUT_BIT_COUNT},
              "the queue keeps 2 s of events");

constexpr int32_t kTouchedBit = 1 << BRIX_INPUT_BIT_TOUCHPAD_TOUCHED;

Queue queues[kSideCount];
// The last trusted frame's bits of each side, which the next trusted frame is compared with.
int32_t lastBits[kSideCount];
// Frames recorded, trusted or not: the ordinal a burst's revision counts back from.
uint32_t framesRecorded;

// Neither 0 nor 255: one compare, since the frame path pays for it in every frame.
bool touchpadLive(uint8_t value) {
    static_assert(kTouchpadDeadLow == 0 && kTouchpadDeadHigh == 255, "the dead values");
    return static_cast<uint8_t>(value - 1u) < 254u;
}

// The side's offsets as constants, so that the frame path reads four bytes and no table.
template <int32_t kSide>
int32_t bitsOf(const uint8_t* a5) {
    constexpr ControllerSide layout = kControllerSides[kSide];
    const bool touched =
        touchpadLive(a5[layout.touchpadXOffset]) || touchpadLive(a5[layout.touchpadYOffset]);
    return a5[layout.buttonsOffset] | a5[layout.touchesOffset] << BRIX_INPUT_BIT_TOUCH_0 |
           (touched ? kTouchedBit : 0);
}

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The side's queue for a device type; nullptr for anything but the two controllers.
const Queue* queueOf(DeviceType deviceType) {
    if (deviceType == DEVICE_TYPE_LEFT_CONTROLLER) return &queues[sideIndex(Side::Left)];
    if (deviceType == DEVICE_TYPE_RIGHT_CONTROLLER) return &queues[sideIndex(Side::Right)];
    return nullptr;
}

void recordSide(int32_t side, int32_t bits, const ControllerState& state, int64_t stamp,
                uint32_t frame) {
    int32_t changed = bits ^ lastBits[side];
    Queue& queue = queues[side];
    QueuedEvent e{};
    e.stampNanos = stamp;
    e.axisXBits = floatBits(state.touchpadAxis.x);
    e.axisYBits = floatBits(state.touchpadAxis.y);
    int32_t now = lastBits[side];
    while (changed != 0) {
        const int32_t bit = __builtin_ctz(static_cast<uint32_t>(changed));
        changed &= changed - 1;
        now ^= 1 << bit;
        e.bit = static_cast<uint32_t>(bit);
        e.value = static_cast<uint32_t>((bits >> bit) & 1);
        e.state = static_cast<uint32_t>(now);
        queue.append(e, frame);
    }
    queue.publish();
    lastBits[side] = bits;
}

// A side's four input bytes (buttons, touches, touchpad x and y) lie together in the report, so
// one word tells the frame path whether any of them changed.
uint32_t inputWordOf(const uint8_t* a5, int32_t side) {
    uint32_t word;
    std::memcpy(&word, a5 + kControllerSides[side].buttonsOffset, sizeof word);
    return word;
}
static_assert(A5_LEFT_TOUCHES == A5_LEFT_BUTTONS + 1 && A5_LEFT_TOUCHPAD_X == A5_LEFT_BUTTONS + 2 &&
                  A5_LEFT_TOUCHPAD_Y == A5_LEFT_BUTTONS + 3 &&
                  A5_RIGHT_TOUCHES == A5_RIGHT_BUTTONS + 1 &&
                  A5_RIGHT_TOUCHPAD_X == A5_RIGHT_BUTTONS + 2 &&
                  A5_RIGHT_TOUCHPAD_Y == A5_RIGHT_BUTTONS + 3,
              "each side's input bytes lie together");
// The last trusted frame's input bytes of each side.
uint32_t lastWords[kSideCount];

// The frame's revisions and events, out of line.
__attribute__((noinline)) void recordFrame(const uint8_t* a5, int64_t stampNanos,
                                           const int64_t* revised, int32_t revisedCount,
                                           bool changes, uint32_t frame) {
    if (revisedCount > 0) {
        for (Queue& queue : queues) queue.revise(frame, revised, revisedCount);
    }
    if (!changes) return;
    // The axes as the state decoders just gave them, in their working records.
    const ControllerState* const states[kSideCount] = {&LeftControl_mmStates_qv7,
                                                       &RightControl_mmStates_qv7};
    const int32_t bits[kSideCount] = {bitsOf<0>(a5), bitsOf<1>(a5)};
    for (int32_t side = 0; side < kSideCount; ++side) {
        lastWords[side] = inputWordOf(a5, side);
        if (bits[side] != lastBits[side]) {
            recordSide(side, bits[side], *states[side], stampNanos, frame);
        }
    }
}

}  // namespace

extern "C" {

int32_t inputBitsOfReport(const uint8_t* a5, int32_t side) {
    return side == 0 ? bitsOf<0>(a5) : bitsOf<1>(a5);
}

void inputEventsRecordFrame(const uint8_t* a5, int64_t stampNanos, const int64_t* revised,
                            int32_t revisedCount, int32_t makesEvents) {
    const uint32_t frame = framesRecorded++;
    // Most frames change none of the input bytes and revise nothing: that path stays a few
    // instructions. A change of the bytes may still change no bit (a finger moving on the pad).
    const bool changes = makesEvents != 0 && ((inputWordOf(a5, 0) ^ lastWords[0]) |
                                              (inputWordOf(a5, 1) ^ lastWords[1])) != 0;
    if (!changes && revisedCount <= 0) return;
    recordFrame(a5, stampNanos, revised, revisedCount, changes, frame);
}

BRIX_HIDDEN int32_t brix_ReadInputEvents(DeviceType deviceType, uint64_t* cursor,
                                         BrixInputEvent* events, int32_t capacity,
                                         BrixInputRead* result) {
    const Queue* queue = queueOf(deviceType);
    if (queue == nullptr || cursor == nullptr || events == nullptr || capacity < 1) {
        if (result != nullptr) *result = BrixInputRead{0, 0, 0, 0};
        return 0;
    }
    // The queue's records go into the caller's array in chunks, so its own layout stays private.
    constexpr uint32_t kChunk = 32;
    QueuedEvent chunk[kChunk];
    BrixInputRead total{0, 0, 0, 0};
    for (;;) {
        const uint32_t room = static_cast<uint32_t>(capacity - total.count);
        const QueueRead r = queue->read(cursor, chunk, room < kChunk ? room : kChunk);
        for (uint32_t k = 0; k < r.count; ++k) {
            BrixInputEvent& out = events[total.count + static_cast<int32_t>(k)];
            out.stampNanos = chunk[k].stampNanos;
            out.index = chunk[k].index;
            out.deviceType = deviceType;
            out.bit = static_cast<int32_t>(chunk[k].bit);
            out.value = static_cast<int32_t>(chunk[k].value);
            out.state = static_cast<int32_t>(chunk[k].state);
            out.touchpadAxis.x = bitsFloat(chunk[k].axisXBits);
            out.touchpadAxis.y = bitsFloat(chunk[k].axisYBits);
        }
        total.count += static_cast<int32_t>(r.count);
        total.dropped += r.dropped;
        total.state = static_cast<int32_t>(r.state);
        total.pending = r.pending;
        if (r.pending == 0 || total.count == capacity) break;
    }
    if (result != nullptr) *result = total;
    return total.count;
}

void inputEventLongs(const BrixInputEvent* event, int64_t out[BRIX_INPUT_EVENT_LONG_COUNT]) {
    out[BRIX_INPUT_EVENT_LONG_STAMP] = event->stampNanos;
    out[BRIX_INPUT_EVENT_LONG_INDEX] = static_cast<int64_t>(event->index);
    out[BRIX_INPUT_EVENT_LONG_DEVICE] = event->deviceType;
    out[BRIX_INPUT_EVENT_LONG_BIT] = event->bit;
    out[BRIX_INPUT_EVENT_LONG_VALUE] = event->value;
    out[BRIX_INPUT_EVENT_LONG_STATE] = event->state;
    out[BRIX_INPUT_EVENT_LONG_TOUCHPAD_X] = floatBits(event->touchpadAxis.x);
    out[BRIX_INPUT_EVENT_LONG_TOUCHPAD_Y] = floatBits(event->touchpadAxis.y);
}

BRIX_HIDDEN uint64_t brix_GetInputEventCursor(DeviceType deviceType) {
    const Queue* queue = queueOf(deviceType);
    return queue == nullptr ? 0 : queue->published();
}

BRIX_HIDDEN void brix_SyncInputState(DeviceType deviceType, BrixInputSync* sync) {
    if (sync == nullptr || queueOf(deviceType) == nullptr) return;
    const int32_t before = sync->state;
    sync->changed = 0;
    sync->toggled = 0;
    sync->dropped = 0;
    std::memset(sync->transitions, 0, sizeof sync->transitions);
    constexpr int32_t kChunk = 32;
    BrixInputEvent events[kChunk];
    // Bounded: what the queue keeps and a little more; a writer faster than that is left for
    // the next sync.
    constexpr int32_t kRounds = BRIX_INPUT_QUEUE_CAPACITY / kChunk + 2;
    for (int32_t round = 0; round < kRounds; ++round) {
        BrixInputRead r;
        const int32_t n = brix_ReadInputEvents(deviceType, &sync->cursor, events, kChunk, &r);
        for (int32_t k = 0; k < n; ++k) {
            sync->toggled |= 1 << events[k].bit;
            ++sync->transitions[events[k].bit];
            sync->lastChangeNanos[events[k].bit] = events[k].stampNanos;
        }
        sync->dropped += r.dropped;
        sync->state = r.state;
        if (r.pending == 0) break;
    }
    sync->changed = before ^ sync->state;
    sync->toggled |= sync->changed;
}

BRIX_EXPORT_ALIAS(ReadInputEvents);
BRIX_EXPORT_ALIAS(GetInputEventCursor);
BRIX_EXPORT_ALIAS(SyncInputState);

}  // extern "C"
