#include "platform/thread.h"

#include <chrono>
#include <cstdlib>

namespace {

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
            std::lock_guard<std::mutex> lock(threads[i]->control);
            threads[i]->exiting = true;
        }
        brixThreadJoin(threads[i]);
    }
}

}  // namespace

bool brixThreadStart(BrixThread* thread, BrixThreadBody body, void* argument) {
    std::lock_guard<std::mutex> lock(thread->control);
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
    std::lock_guard<std::mutex> lock(thread->control);
    thread->runFlag->store(0, std::memory_order_release);
    thread->wake.notify_all();
}

void brixThreadJoin(BrixThread* thread) {
    pthread_t handle;
    bool join = false;
    {
        std::lock_guard<std::mutex> lock(thread->control);
        thread->runFlag->store(0, std::memory_order_release);
        thread->wake.notify_all();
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
    std::lock_guard<std::mutex> lock(thread->control);
    if (toRun(thread)) return true;
    thread->running = false;
    return false;
}

void brixThreadSleep(BrixThread* thread, int64_t micros) {
    std::unique_lock<std::mutex> lock(thread->control);
    thread->wake.wait_for(lock, std::chrono::microseconds(micros),
                          [thread] { return !toRun(thread); });
}

bool brixThreadStartDetached(pthread_t* handle, BrixThreadBody body, void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(handle, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
