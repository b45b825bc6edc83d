// libFuzzer entry of the intake input (format in fuzz_harness.h). A broken property aborts, so
// libFuzzer keeps the input as a crash.
#include <android/log.h>

#include <cstdio>
#include <cstdlib>

#include "harness/fuzz_harness.h"

namespace {
// Every frame logs a line; at fuzzing rates that would only fill the run's log.
void discardLogLine(const struct __android_logger_data*, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(&discardLogLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = brixfuzz::runIntakeInput(data, size)) {
        std::fprintf(stderr, "fuzz_intake: %s\n", fault);
        std::abort();
    }
    return 0;
}
