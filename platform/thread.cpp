#include "platform/thread.h"

#include <errno.h>
#include <time.h>

#include <cstdlib>
#include <mutex>

namespace {

// Holds a thread's control mutex for a scope.
class ControlLock {
  public:
    explicit ControlLock(BrixThread* thread) : mutex_(&thread->control) {
        pthread_mutex_lock(mutex_);
    }
    ~ControlLock() { pthread_mutex_unlock(mutex_); }
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;

  private:
    pthread_mutex_t* mutex_;
};

// The threads to join at exit. Fixed storage: the handler runs while statics are destroyed.
constexpr int kMaxExitJoins = 4;
std::mutex exitJoinsMutex;
BrixThread* exitJoins[kMaxExitJoins];
int exitJoinCount = 0;
bool exitHandlerRegistered = false;  // under exitJoinsMutex

bool toRun(const BrixThread* thread) {
    return !thread->exiting && thread->runFlag->load(std::memory_order_acquire) == 1;
}

// Takes the handle of a thread that is still to be joined, under the control mutex; the join
// itself runs without it, because the ending body takes it once more to leave its loop.
bool takeHandle(BrixThread* thread, pthread_t* handle) {
    if (!thread->joinable) return false;
    *handle = thread->handle;
    thread->joinable = false;
    return true;
}

void joinAllAtExit() {
    BrixThread* threads[kMaxExitJoins];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(exitJoinsMutex);
        count = exitJoinCount;
        for (int i = 0; i < count; ++i) threads[i] = exitJoins[i];
    }
    for (int i = 0; i < count; ++i) {
        {
            // Once exiting, no start succeeds, so the join below is the thread's last.
            ControlLock lock(threads[i]);
            threads[i]->exiting = true;
        }
        brixThreadJoin(threads[i]);
    }
}

}  // namespace

BrixThread::BrixThread(std::atomic<int32_t>* flag) : runFlag(flag) {
    pthread_mutex_init(&control, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&wake, &attributes);
    pthread_condattr_destroy(&attributes);
}

BrixThread::~BrixThread() {
    pthread_cond_destroy(&wake);
    pthread_mutex_destroy(&control);
}

bool brixThreadStart(BrixThread* thread, BrixThreadBody body, void* argument) {
    ControlLock lock(thread);
    if (thread->exiting) return false;
    thread->runFlag->store(1, std::memory_order_release);
    if (thread->running) return true;
    pthread_t ended;
    // The previous body has left its loop and is returning: this join is immediate, and the
    // new body cannot overlap with the old one's last step.
    if (takeHandle(thread, &ended)) pthread_join(ended, nullptr);
    if (pthread_create(&thread->handle, nullptr, body, argument) != 0) return false;
    thread->running = true;
    thread->joinable = true;
    return true;
}

void brixThreadStop(BrixThread* thread) {
    ControlLock lock(thread);
    thread->runFlag->store(0, std::memory_order_release);
    pthread_cond_broadcast(&thread->wake);
}

void brixThreadJoin(BrixThread* thread) {
    pthread_t handle;
    bool join = false;
    {
        ControlLock lock(thread);
        thread->runFlag->store(0, std::memory_order_release);
        pthread_cond_broadcast(&thread->wake);
        join = takeHandle(thread, &handle);
    }
    if (join) pthread_join(handle, nullptr);
}

void brixThreadJoinAtExit(BrixThread* thread) {
    std::lock_guard<std::mutex> lock(exitJoinsMutex);
    for (int i = 0; i < exitJoinCount; ++i) {
        if (exitJoins[i] == thread) return;
    }
    if (exitJoinCount == kMaxExitJoins) return;
    if (!exitHandlerRegistered) {
        if (std::atexit(joinAllAtExit) != 0) return;
        exitHandlerRegistered = true;
    }
    exitJoins[exitJoinCount++] = thread;
}

bool brixThreadKeepRunning(BrixThread* thread) {
    ControlLock lock(thread);
    if (toRun(thread)) return true;
    thread->running = false;
    return false;
}

timespec brixThreadDeadline(const timespec& now, int64_t micros) {
    const int64_t nanos = now.tv_nsec + (micros % 1000000) * 1000;
    timespec until{};
    until.tv_sec = now.tv_sec + static_cast<time_t>(micros / 1000000 + nanos / 1000000000);
    until.tv_nsec = static_cast<long>(nanos % 1000000000);
    return until;
}

void brixThreadSleep(BrixThread* thread, int64_t micros) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec until = brixThreadDeadline(now, micros);
    ControlLock lock(thread);
    // A wake-up without a stop (a spurious one) sleeps on to the same deadline.
    while (toRun(thread)) {
        if (pthread_cond_timedwait(&thread->wake, &thread->control, &until) == ETIMEDOUT) break;
    }
}

bool brixThreadStartDetached(pthread_t* handle, BrixThreadBody body, void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(handle, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
