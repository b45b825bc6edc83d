/*
 * The library's own threads: start, a stop that wakes a sleeping thread at once, join, and a
 * join at process exit. A thread the library keeps (the prediction thread) is one BrixThread;
 * a thread nobody waits for (an end-of-hold thread) is started detached through
 * brixThreadStartDetached.
 *
 * A BrixThread runs its body while the owner's run flag is 1. Start sets the flag, stop clears
 * it, both under the thread's control mutex, which the body also takes for each test of the
 * flag and for its sleep; so at most one body runs per BrixThread, a stop is never missed by a
 * body going to sleep, and a stop followed at once by a start leaves the running body alone.
 *
 * Threads: start, stop, join and brixThreadJoinAtExit from any thread; none of them waits for
 * a running body except the joins (start joins only a body that has already left its loop).
 * brixThreadKeepRunning and brixThreadSleep are for the body only.
 *
 * The sleep is timed on CLOCK_MONOTONIC through a condition variable set to that clock
 * (pthread_condattr_setclock and pthread_cond_timedwait, both in Android's libc from API 21),
 * not through std::condition_variable's timed waits, which call pthread_cond_clockwait (API 30)
 * or, in the NDK's C++ library below API 30, wait on the wall clock, so that a change of the
 * phone's time would stretch or cut the sleep.
 */
#ifndef BRIX_PLATFORM_THREAD_H
#define BRIX_PLATFORM_THREAD_H

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

using BrixThreadBody = void* (*)(void*);

struct BrixThread {
    explicit BrixThread(std::atomic<int32_t>* flag);
    ~BrixThread();
    BrixThread(const BrixThread&) = delete;
    BrixThread& operator=(const BrixThread&) = delete;

    std::atomic<int32_t>* const runFlag;  // the owner's: 1 while the body is to run
    pthread_mutex_t control;
    pthread_cond_t wake;    // on CLOCK_MONOTONIC: a stop or the exit wakes a sleeping body
    pthread_t handle{};     // under control, like the flags below
    bool running = false;   // the body has not yet left its loop
    bool joinable = false;  // handle is a thread not yet joined
    bool exiting = false;   // the process exits: no more starts, the body ends
};

/* Sets the run flag and starts the body unless one is running. Returns false when no thread
 * could be started; once the process exits, it does nothing and returns false. */
bool brixThreadStart(BrixThread* thread, BrixThreadBody body, void* argument);
/* Clears the run flag and wakes a sleeping body; never waits for it. */
void brixThreadStop(BrixThread* thread);
/* Stops the body and waits until it has returned. */
void brixThreadJoin(BrixThread* thread);
/* Joins the thread when the process exits (after which it is never started again). */
void brixThreadJoinAtExit(BrixThread* thread);

/* For the body: true while it is to run. Once false the body must return without touching
 * the thread again. */
bool brixThreadKeepRunning(BrixThread* thread);
/* For the body: sleeps the given time, or less when the thread is stopped meanwhile. */
void brixThreadSleep(BrixThread* thread, int64_t micros);

/* The moment micros after now, as pthread_cond_timedwait takes it (nanoseconds below 1 s). */
timespec brixThreadDeadline(const timespec& now, int64_t micros);

/* A thread nobody joins, its handle in *handle. Returns false when it could not be started. */
bool brixThreadStartDetached(pthread_t* handle, BrixThreadBody body, void* argument);

#endif
