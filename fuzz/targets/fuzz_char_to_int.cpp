// libFuzzer entry of the charToInt input (format in fuzz_harness.h). A broken property aborts, so
// libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "harness/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = brixfuzz::runCharToIntInput(data, size)) {
        std::fprintf(stderr, "fuzz_char_to_int: %s\n", fault);
        std::abort();
    }
    return 0;
}
