// Looks at the threads of the test process and lets a real thread run for a bounded time.
#ifndef BRIX_TEST_PROCESS_THREADS_H
#define BRIX_TEST_PROCESS_THREADS_H

#include <functional>

namespace brixtest {

// Number of threads of this process that still run (entries of /proc/self/task that still hold
// the process's memory: a thread finishing its exit after a join is not counted).
int processThreadCount();
// The thread count of an idle process, taken after one thread was started and joined: a
// sanitizer runtime starts its own helper thread with the process's first thread.
int processThreadBaseline();
// Number of mappings of this process (lines of /proc/self/maps): unjoined thread stacks show.
int processMappingCount();

// Polls the condition until it holds or the deadline passes (short pauses between polls, so a
// real thread can make progress). Returns the condition's last value.
bool pollUntil(const std::function<bool()>& condition, int deadlineMillis = 5000);

}  // namespace brixtest

#endif
