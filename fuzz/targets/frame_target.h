// The shared part of the two libFuzzer entries that feed intake frames (fuzz_intake, fuzz_clock):
// the log kept quiet, the sanitizer's settings for inputs that allocate nothing, and the abort on a
// broken property, so that libFuzzer keeps the input as a crash. Included by exactly one source of
// each target, since it defines the entry points libFuzzer and the sanitizer look for.
#ifndef BRIX_FUZZ_TARGETS_FRAME_TARGET_H
#define BRIX_FUZZ_TARGETS_FRAME_TARGET_H

#include <android/log.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Every frame logs a line; at fuzzing rates that would only fill the run's log.
void discardLogLine(const struct __android_logger_data*, const char*) {}

// Runs one input; a fault message aborts, named by the target.
template <typename Input>
int runFrameTarget(const char* target, Input input, const uint8_t* data, size_t size) {
    if (const char* fault = input(data, size)) {
        std::fprintf(stderr, "%s: %s\n", target, fault);
        std::abort();
    }
    return 0;
}
}  // namespace

// Nothing a frame input runs allocates: the library's frame path and queries never do, and the
// harness keeps its reports in fixed buffers. The only heap blocks are libFuzzer's own copies of
// each input, which it fills from the input at once. So the sanitizer's fill of new blocks is
// dropped, and its quarantine of freed blocks is kept small: a large one only made every copy land
// on fresh, cold memory (page faults and cache misses, about a tenth of the time). A use after
// free is still caught for a freed block as long as 16 MB of blocks have not been freed since,
// thousands of inputs. ASAN_OPTIONS still overrides both.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(&discardLogLine);
    return 0;
}

#endif
