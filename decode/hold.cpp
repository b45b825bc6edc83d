#include "decode/hold.h"

#include <mutex>

#include "brix/BrixCore.h"
#include "platform/clock.h"
#include "intake/intake.h"
#include "decode/report_layout.h"

std::atomic<uint8_t> holdActiveL{0};
std::atomic<uint8_t> holdActiveR{0};
std::atomic<uint8_t> gripDownL{0};
std::atomic<uint8_t> gripDownR{0};

uint8_t gripLatchL;
uint8_t gripLatchR;
uint8_t emulateActiveL;
uint8_t emulateActiveR;
uint8_t emulateStartedL;
uint8_t emulateStartedR;
struct timeval emulateStartL;
struct timeval emulateStartR;
struct timeval emulateElapsedL;
struct timeval emulateElapsedR;
uint16_t preBtns;
uint16_t preBtnsR;
pthread_t threadIDEmulateL;
pthread_t threadIDEmulateR;

namespace {

// The number of the side's latest hold, counted at each release edge, and the lock that makes
// "this is still my hold" and the clear one step for an end-of-hold thread. A thread that was
// held up past its hold's end (a press and a new release in between) would otherwise clear the
// next hold. The intake takes the lock only at a release edge; a thread only for its one clear.
std::atomic<uint32_t> holdGenerationL{0};
std::atomic<uint32_t> holdGenerationR{0};
std::mutex holdEndLockL;
std::mutex holdEndLockR;

// Everything one controller's hold touches, so that the left and the right run the same code
// on their own state only.
struct HoldSide {
    std::atomic<uint8_t>& holdActive;
    std::atomic<uint8_t>& gripDown;
    uint8_t& gripLatch;
    uint8_t& emulateActive;
    uint8_t& emulateStarted;
    struct timeval& emulateStart;
    struct timeval& emulateElapsed;
    uint16_t& savedButtons;
    pthread_t& threadID;
    std::atomic<uint32_t>& generation;
    std::mutex& endLock;
    int savedButtonsOffset;
    void (*emulationStep)(void);
    void* (*endOfHoldThread)(void*);
};

const HoldSide leftHold = {holdActiveL,
                           gripDownL,
                           gripLatchL,
                           emulateActiveL,
                           emulateStartedL,
                           emulateStartL,
                           emulateElapsedL,
                           preBtns,
                           threadIDEmulateL,
                           holdGenerationL,
                           holdEndLockL,
                           A5_LEFT_BUTTONS,
                           LeftControlEmulate_SendThread,
                           ChangeStateThreadL};
const HoldSide rightHold = {holdActiveR,
                            gripDownR,
                            gripLatchR,
                            emulateActiveR,
                            emulateStartedR,
                            emulateStartR,
                            emulateElapsedR,
                            preBtnsR,
                            threadIDEmulateR,
                            holdGenerationR,
                            holdEndLockR,
                            A5_RIGHT_BUTTONS,
                            RightControlEmulate_SendThread,
                            ChangeStateThreadR};

void gripStep(const HoldSide& side, int32_t buttons) {
    if ((buttons & kGripBit) != 0) {
        side.gripLatch = 1;
        side.gripDown.store(1, std::memory_order_release);
        side.holdActive.store(0, std::memory_order_release);
        side.savedButtons = static_cast<uint16_t>(buttons);
        // A press during the window lets the window run out; its end-of-hold thread then finds
        // the grip down at its first check.
        if (side.emulateActive) side.emulationStep();
    } else if (side.gripLatch) {
        // The release edge. A second release inside a running window does not restart it: the
        // start flag is still set.
        side.gripDown.store(0, std::memory_order_release);
        side.gripLatch = 0;
        {
            std::lock_guard<std::mutex> lock(side.endLock);
            side.generation.store(side.generation.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_release);
            side.holdActive.store(1, std::memory_order_release);
        }
        side.emulateActive = 1;
        side.emulationStep();
    } else if (side.emulateActive) {
        side.emulationStep();
    }
}

void emulationStep(const HoldSide& side) {
    struct timeval now;
    brixClockNow(&now);
    if (!side.emulateStarted) {
        side.emulateStart = now;
        side.emulateStarted = 1;
    }
    // A clock that stepped back ends the window at once; the frame interval does not wait for
    // the clock either. Waiting for it to come back past the start would stretch the hold by
    // the length of the step. The previous elapsed time stays as it was.
    const bool steppedBack = tim_subtract(&side.emulateElapsed, &side.emulateStart, &now) != 0;
    // Only the microseconds field counts: 1 s + 10,000 us compares as 10,000 and keeps the
    // window open. Intended; every elapsed time of the library is compared this way.
    if (steppedBack || side.emulateElapsed.tv_usec > kEmulationWindowMicros) {
        side.emulateActive = 0;
        side.emulateStarted = 0;
        // The hold stays active: the end-of-hold thread ends it, and only this hold (its
        // number goes with it). If that thread cannot be started the hold lasts until the
        // next grip press, and nothing is reported.
        const uintptr_t generation = side.generation.load(std::memory_order_relaxed);
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_create(&side.threadID, &attributes, side.endOfHoldThread,
                       reinterpret_cast<void*>(generation));
        pthread_attr_destroy(&attributes);
        return;
    }
    // The saved buttons byte goes into the library's own A5 buffer, which the decoders read
    // only before the first frame. A window runs inside a frame, when the current report
    // pointer already refers to that frame's own A5 report, so this write has no effect on the
    // current frame: the grip is not re-asserted for the controller-state decoders. Intended.
    bufferStr1_qv7[side.savedButtonsOffset] = static_cast<uint8_t>(side.savedButtons & 0xFF);
}

// Ends the given hold, unless a newer one has begun since.
void endHold(const HoldSide& side, uint32_t generation) {
    std::lock_guard<std::mutex> lock(side.endLock);
    if (side.generation.load(std::memory_order_relaxed) == generation) {
        side.holdActive.store(0, std::memory_order_release);
    }
}

// Polls the wall clock without sleeping: the wait is short and ends at the first difference
// above 17,000 us (again the microseconds field only) or when the clock has stepped back
// before the thread's start, or at once when the grip is pressed. A newer hold than the
// thread's own means the grip was pressed in between, even if the press was missed.
intptr_t endOfHold(const HoldSide& side, uint32_t generation) {
    struct timeval start {};
    struct timeval now {};
    bool first = true;
    intptr_t result = 0;
    for (;;) {
        if (side.gripDown.load(std::memory_order_acquire) ||
            side.generation.load(std::memory_order_acquire) != generation) {
            result = 0;
            break;
        }
        brixClockNow(&now);
        if (first) {
            start = now;
            first = false;
        }
        struct timeval elapsed {};
        if (tim_subtract(&elapsed, &start, &now) != 0 || elapsed.tv_usec > kEndOfHoldWaitMicros) {
            result = 1;
            break;
        }
    }
    // Cleared whichever way the wait ended; after a press the grip step has cleared it already.
    endHold(side, generation);
    return result;
}

}  // namespace

void gripStepL(int32_t buttons) {
    gripStep(leftHold, buttons);
}
void gripStepR(int32_t buttons) {
    gripStep(rightHold, buttons);
}

extern "C" {

void LeftControlEmulate_SendThread(void) {
    emulationStep(leftHold);
}
void RightControlEmulate_SendThread(void) {
    emulationStep(rightHold);
}

void* ChangeStateThreadL(void* generation) {
    return reinterpret_cast<void*>(
        endOfHold(leftHold, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(generation))));
}
void* ChangeStateThreadR(void* generation) {
    return reinterpret_cast<void*>(
        endOfHold(rightHold, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(generation))));
}

}  // extern "C"
