// libFuzzer entry of the intake input (format in fuzz_harness.h).
#include "harness/fuzz_harness.h"
#include "targets/frame_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return runFrameTarget("fuzz_intake", brixfuzz::runIntakeInput, data, size);
}
