// The library's end-of-hold routines as coroutines of the harness's thread (hold_driver.h). The
// driver's own scheduling is harness machinery, kept out of the fuzzer's view like the checks
// (oracle.h); the routines it runs are the library's and keep all of their instrumentation.
// Starting a thread per hold cost the intake input most of its time, under the sanitizers far
// more than the frames themselves, and handing turns between threads still cost a kernel wake-up
// each; a switch of stacks costs neither.
#include "harness/hold_driver.h"

#include <pthread.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "brix/BrixCore.h"
#include "decode/hold.h"
#include "harness/oracle.h"
#include "store/store.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRIX_FUZZ_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define BRIX_FUZZ_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIX_FUZZ_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define BRIX_FUZZ_TSAN 1
#endif
#endif
#ifdef BRIX_FUZZ_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef BRIX_FUZZ_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// The linker's name for the C library's pthread_create under --wrap=pthread_create.
extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument);

namespace brixfuzz {
namespace {

// The sanitizers keep a shadow of each stack: they are told of every switch.
struct Stack {
    ucontext_t context;
    const void* bottom = nullptr;
    size_t size = 0;
    void* tsanFiber = nullptr;
};

// The routine is a short loop; AddressSanitizer clears the shadow of all of it at each switch.
constexpr size_t kRoutineStackBytes = 64 * 1024;

struct Routine {
    Stack stack;
    void* (*start)(void*);
    void* argument;
    bool running;
    bool made;
    uint64_t startOrder;
    int readsInTurn;
    alignas(64) unsigned char memory[kRoutineStackBytes];
};

// Fixed storage with nothing to destroy. Two holds (left and right) are the most the library
// runs at once.
constexpr int kMaxRoutines = 4;
Routine routines[kMaxRoutines];
Stack harnessStack;
Routine* current = nullptr;
uint64_t startsSoFar = 0;
int runningCount = 0;  // routines started and not returned: most turns find none
// Read by every thread that starts one.
std::atomic<bool> driverOn{false};

BRIX_FUZZ_ORACLE void switchStack(Stack& from, Stack& to) {
#ifdef BRIX_FUZZ_ASAN
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, to.bottom, to.size);
#endif
#ifdef BRIX_FUZZ_TSAN
    __tsan_switch_to_fiber(to.tsanFiber, 0);
#endif
    swapcontext(&from.context, &to.context);
#ifdef BRIX_FUZZ_ASAN
    // Back on `from`: note the stack that switched here, the harness's when `from` is a routine.
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
    if (&from != &harnessStack) {
        harnessStack.bottom = bottom;
        harnessStack.size = size;
    }
#endif
}

BRIX_FUZZ_ORACLE void routineMain() {
#ifdef BRIX_FUZZ_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &harnessStack.bottom, &harnessStack.size);
#endif
    Routine& self = *current;
    for (;;) {
        self.readsInTurn = 0;
        self.start(self.argument);
        self.running = false;
        --runningCount;
        switchStack(self.stack, harnessStack);
    }
}

BRIX_FUZZ_ORACLE Routine* idleRoutine() {
    for (Routine& routine : routines) {
        if (!routine.running) return &routine;
    }
    return nullptr;
}

BRIX_FUZZ_ORACLE void giveTurn(Routine& routine) {
    if (!routine.made) {
        getcontext(&routine.stack.context);
        routine.stack.context.uc_stack.ss_sp = routine.memory;
        routine.stack.context.uc_stack.ss_size = sizeof routine.memory;
        routine.stack.context.uc_link = nullptr;
        makecontext(&routine.stack.context, routineMain, 0);
        routine.stack.bottom = routine.memory;
        routine.stack.size = sizeof routine.memory;
#ifdef BRIX_FUZZ_TSAN
        routine.stack.tsanFiber = __tsan_create_fiber(0);
#endif
        routine.made = true;
    }
#ifdef BRIX_FUZZ_TSAN
    harnessStack.tsanFiber = __tsan_get_current_fiber();
#endif
    current = &routine;
    switchStack(harnessStack, routine.stack);
    current = nullptr;
}

}  // namespace

void holdDriverOn() {
    driverOn.store(true);
}

BRIX_FUZZ_ORACLE void holdDriverTurns() {
    // In the order of their starts; a routine ends its turn or returns before the next one.
    if (runningCount == 0) return;
    uint64_t after = 0;
    for (;;) {
        Routine* next = nullptr;
        for (Routine& routine : routines) {
            if (routine.running && routine.startOrder >= after &&
                (next == nullptr || routine.startOrder < next->startOrder)) {
                next = &routine;
            }
        }
        if (next == nullptr) return;
        after = next->startOrder + 1;
        giveTurn(*next);
    }
}

int holdDriverRunning() {
    return runningCount;
}

bool holdDriverOnWorker() {
    return current != nullptr;
}

BRIX_FUZZ_ORACLE void holdDriverBeforeClockRead() {
    Routine& self = *current;
    if (self.readsInTurn > 0) {
        switchStack(self.stack, harnessStack);
        self.readsInTurn = 0;
    }
    ++self.readsInTurn;
}

}  // namespace brixfuzz

// Every pthread_create of the objects linked with the harness comes here. Only the end-of-hold
// thread, and only once the driver is on, becomes a routine of the driver; with every routine
// busy the start fails as the C library's would, and the library then keeps the hold until the
// next grip press.
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument) {
    using namespace brixfuzz;
    if (!driverOn.load() ||
        (start != holdEndOfHoldBody(Side::Left) && start != holdEndOfHoldBody(Side::Right))) {
        return __real_pthread_create(thread, attributes, start, argument);
    }
    Routine* routine = idleRoutine();
    if (routine == nullptr) return EAGAIN;
    routine->start = start;
    routine->argument = argument;
    routine->running = true;
    ++runningCount;
    routine->startOrder = startsSoFar++;
    // No thread exists to name; the library only keeps the handle of a detached thread.
    *thread = pthread_self();
    return 0;
}
