// libFuzzer entry of the clock input: intake frames that ask poses at times (fuzz_harness.h). A
// broken property aborts, so libFuzzer keeps the input as a crash.
#include <android/log.h>

#include <cstdio>
#include <cstdlib>

#include "harness/fuzz_harness.h"

namespace {
// Every frame logs a line; at fuzzing rates that would only fill the run's log.
void discardLogLine(const struct __android_logger_data*, const char*) {}
}  // namespace

// As in fuzz_intake.cpp: nothing a clock input runs allocates: the library's frame path and queries
// never do, and the harness keeps its reports in fixed buffers. The only heap blocks are
// libFuzzer's own copies of each input, which it fills from the input at once. So the sanitizer's
// fill of new blocks is dropped, and its quarantine of freed blocks is kept small: a large one only
// made every copy land on fresh, cold memory (page faults and cache misses, about a tenth of the
// time). A use after free is still caught for a freed block as long as 16 MB of blocks have not
// been freed since, thousands of inputs. ASAN_OPTIONS still overrides both.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(&discardLogLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = brixfuzz::runClockInput(data, size)) {
        std::fprintf(stderr, "fuzz_clock: %s\n", fault);
        std::abort();
    }
    return 0;
}
