// libFuzzer entry of the clock input: intake frames that ask poses at times (fuzz_harness.h).
#include "harness/fuzz_harness.h"
#include "targets/frame_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return runFrameTarget("fuzz_clock", brixfuzz::runClockInput, data, size);
}
