#include "decode/hold.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

#include "brix/BrixCore.h"
#include "decode/controller_side.h"
#include "decode/controls.h"
#include "decode/current_reports.h"
#include "platform/clock.h"
#include "platform/export_alias.h"
#include "platform/thread.h"

namespace {

// One controller's hold, under the names the design gives its state. Both sides run the same
// code, each on its own HoldSide only; what else a side is (its buttons offset, its emulation
// step and end-of-hold thread) is in its descriptor (decode/controller_side.h).
struct HoldSide {
    std::atomic<uint8_t> holdActive{0};
    std::atomic<uint8_t> gripDown{0};
    // The number of the side's latest hold, counted at each release edge, and the lock that
    // makes "this is still my hold" and the clear one step for an end-of-hold thread. A thread
    // that was held up past its hold's end (a press and a new release in between) would
    // otherwise clear the next hold. The intake takes the lock only at a release edge; a
    // thread only for its one clear.
    std::atomic<uint32_t> holdGeneration{0};
    std::mutex holdEndLock;
    std::atomic<int32_t> endsPending{0};
    uint8_t gripLatch = 0;
    uint8_t emulateActive = 0;
    uint8_t emulateStarted = 0;
    struct timeval emulateStart {};
    struct timeval emulateElapsed {};
    uint16_t preBtns = 0;
    pthread_t threadIDEmulate{};
};

// Constant-initialised: each side is ready before any frame, whatever the order of loading.
HoldSide holds[kSideCount];

HoldSide& holdOf(Side side) {
    return holds[sideIndex(side)];
}

// A thread body's argument and result are pointers by their fixed signature: the hold number
// and the wait's outcome travel in them by value and are never dereferenced.
void* asThreadWord(uintptr_t value) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a value carried, never an address
    return reinterpret_cast<void*>(value);
}

// What the emulation step starts: the side's ChangeStateThread, then its pending count goes
// down (a ChangeStateThread run by anyone else is not counted).
template <Side S>
void* startedEndOfHold(void* generation) {
    void* result = controllerSide(S).endOfHoldThread(generation);
    holdOf(S).endsPending.fetch_sub(1, std::memory_order_acq_rel);
    return result;
}
constexpr BrixThreadBody kStartedEndOfHold[kSideCount] = {startedEndOfHold<Side::Left>,
                                                          startedEndOfHold<Side::Right>};

void gripStep(Side which, int32_t buttons) {
    HoldSide& side = holdOf(which);
    void (*const step)(void) = controllerSide(which).emulationStep;
    if ((buttons & kGripBit) != 0) {
        side.gripLatch = 1;
        side.gripDown.store(1, std::memory_order_release);
        side.holdActive.store(0, std::memory_order_release);
        side.preBtns = static_cast<uint16_t>(buttons);
        // A press during the window lets the window run out; its end-of-hold thread then finds
        // the grip down at its first check.
        if (side.emulateActive) step();
    } else if (side.gripLatch) {
        // The release edge. A second release inside a running window does not restart it: the
        // start flag is still set.
        side.gripDown.store(0, std::memory_order_release);
        side.gripLatch = 0;
        {
            std::lock_guard<std::mutex> lock(side.holdEndLock);
            side.holdGeneration.store(side.holdGeneration.load(std::memory_order_relaxed) + 1,
                                      std::memory_order_release);
            side.holdActive.store(1, std::memory_order_release);
        }
        side.emulateActive = 1;
        step();
    } else if (side.emulateActive) {
        step();
    }
}

void emulationStep(Side which) {
    HoldSide& side = holdOf(which);
    struct timeval now;
    brixClockNow(&now);
    if (!side.emulateStarted) {
        side.emulateStart = now;
        side.emulateStarted = 1;
    }
    // A clock that stepped back ends the window at once; the frame interval does not wait for
    // the clock either. Waiting for it to come back past the start would stretch the hold by
    // the length of the step. The previous elapsed time stays as it was.
    const bool steppedBack = brix_tim_subtract(&side.emulateElapsed, &side.emulateStart, &now) != 0;
    // Only the microseconds field counts: 1 s + 10,000 us compares as 10,000 and keeps the
    // window open. Intended; every elapsed time of the library is compared this way.
    if (steppedBack || side.emulateElapsed.tv_usec > kEmulationWindowMicros) {
        side.emulateActive = 0;
        side.emulateStarted = 0;
        // The hold stays active: the end-of-hold thread ends it, and only this hold (its
        // number goes with it). If that thread cannot be started the hold lasts until the
        // next grip press, and nothing is reported.
        const uintptr_t generation = side.holdGeneration.load(std::memory_order_relaxed);
        side.endsPending.fetch_add(1, std::memory_order_acq_rel);
        if (!brixThreadStartDetached(&side.threadIDEmulate, kStartedEndOfHold[sideIndex(which)],
                                     asThreadWord(generation))) {
            side.endsPending.fetch_sub(1, std::memory_order_acq_rel);
        }
        return;
    }
    // The saved buttons byte goes into the library's own A5 buffer, which the decoders read
    // only before the first frame. A window runs inside a frame, when the current report
    // pointer already refers to that frame's own A5 report, so this write has no effect on the
    // current frame: the grip is not re-asserted for the controller-state decoders. Intended.
    putZeroReportA5Byte(controllerSide(which).buttonsOffset,
                        static_cast<uint8_t>(side.preBtns & 0xFF));
}

// Ends the given hold, unless a newer one has begun since.
void endHold(HoldSide& side, uint32_t generation) {
    std::lock_guard<std::mutex> lock(side.holdEndLock);
    if (side.holdGeneration.load(std::memory_order_relaxed) == generation) {
        side.holdActive.store(0, std::memory_order_release);
    }
}

// Polls the wall clock without sleeping: the wait is short and ends at the first difference
// above 17,000 us (again the microseconds field only) or when the clock has stepped back
// before the thread's start, or at once when the grip is pressed. A newer hold than the
// thread's own means the grip was pressed in between, even if the press was missed.
intptr_t endOfHold(HoldSide& side, uint32_t generation) {
    struct timeval start {};
    struct timeval now {};
    bool first = true;
    intptr_t result = 0;
    for (;;) {
        if (side.gripDown.load(std::memory_order_acquire) ||
            side.holdGeneration.load(std::memory_order_acquire) != generation) {
            result = 0;
            break;
        }
        brixClockNow(&now);
        if (first) {
            start = now;
            first = false;
        }
        struct timeval elapsed {};
        if (brix_tim_subtract(&elapsed, &start, &now) != 0 ||
            elapsed.tv_usec > kEndOfHoldWaitMicros) {
            result = 1;
            break;
        }
    }
    // Cleared whichever way the wait ended; after a press the grip step has cleared it already.
    endHold(side, generation);
    return result;
}

}  // namespace

void holdGripStep(Side side, int32_t buttons) {
    gripStep(side, buttons);
}

bool holdIsActive(Side side) {
    return holdOf(side).holdActive.load() != 0;
}

int32_t holdEndPending(Side side) {
    return holdOf(side).endsPending.load(std::memory_order_acquire);
}

void* (*holdEndOfHoldBody(Side side))(void*) {
    return kStartedEndOfHold[sideIndex(side)];
}

HoldSnapshot holdSnapshot(Side side) {
    const HoldSide& hold = holdOf(side);
    HoldSnapshot snapshot;
    snapshot.holdActive = hold.holdActive.load();
    snapshot.gripDown = hold.gripDown.load();
    snapshot.gripLatch = hold.gripLatch;
    snapshot.emulateActive = hold.emulateActive;
    snapshot.emulateStarted = hold.emulateStarted;
    snapshot.emulateStart = hold.emulateStart;
    snapshot.emulateElapsed = hold.emulateElapsed;
    snapshot.preBtns = hold.preBtns;
    snapshot.holdGeneration = hold.holdGeneration.load();
    return snapshot;
}

void holdSetActive(Side side, bool active) {
    holdOf(side).holdActive.store(active ? 1 : 0, std::memory_order_release);
}

extern "C" {

BRIX_HIDDEN void brix_LeftControlEmulate_SendThread(void) {
    emulationStep(Side::Left);
}
BRIX_HIDDEN void brix_RightControlEmulate_SendThread(void) {
    emulationStep(Side::Right);
}

BRIX_HIDDEN void* brix_ChangeStateThreadL(void* generation) {
    return asThreadWord(static_cast<uintptr_t>(endOfHold(
        holdOf(Side::Left), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(generation)))));
}
BRIX_HIDDEN void* brix_ChangeStateThreadR(void* generation) {
    return asThreadWord(static_cast<uintptr_t>(endOfHold(
        holdOf(Side::Right), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(generation)))));
}

BRIX_EXPORT_ALIAS(LeftControlEmulate_SendThread);
BRIX_EXPORT_ALIAS(RightControlEmulate_SendThread);
BRIX_EXPORT_ALIAS(ChangeStateThreadL);
BRIX_EXPORT_ALIAS(ChangeStateThreadR);

}  // extern "C"
