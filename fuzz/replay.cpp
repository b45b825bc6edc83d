// Runs kept fuzz inputs through their harness, one after another in one process, and prints
// each outcome and, for the intake and clock inputs, the store after each input:
//   brix_fuzz_replay <target> <file>...
// The printed text is the same on every architecture for the same files; test-arm compares
// the x86-64 text with the text of the ARM builds under qemu. Exit status 1 if any input broke
// a property.
#include <android/log.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness/fuzz_harness.h"

namespace {

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// Every frame logs a line with the time and thread in it: not part of what is compared.
void discardLogLine(const struct __android_logger_data*, const char*) {}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s fuzz_intake|fuzz_clock|fuzz_char_to_int|fuzz_cipher|fuzz_capture "
                     "<file>...\n",
                     argv[0]);
        return 2;
    }
    __android_log_set_logger(&discardLogLine);
    const std::string target = argv[1];
    const char* (*run)(const uint8_t*, size_t) = nullptr;
    if (target == "fuzz_intake") run = brixfuzz::runIntakeInput;
    if (target == "fuzz_clock") run = brixfuzz::runClockInput;
    if (target == "fuzz_char_to_int") run = brixfuzz::runCharToIntInput;
    if (target == "fuzz_cipher") run = brixfuzz::runCipherInput;
    if (target == "fuzz_capture") run = brixfuzz::runCaptureInput;
    if (run == nullptr) {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    std::vector<const char*> files(argv + 2, argv + argc);
    std::sort(files.begin(), files.end(), [](const char* a, const char* b) {
        return std::strcmp(baseName(a), baseName(b)) < 0;
    });
    int faults = 0;
    for (const char* path : files) {
        std::vector<uint8_t> bytes;
        if (!readFile(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path);
            return 2;
        }
        const char* fault = run(bytes.data(), bytes.size());
        std::printf("%s %s\n", baseName(path), fault != nullptr ? fault : "ok");
        if (fault != nullptr) ++faults;
        if (target == "fuzz_intake" || target == "fuzz_clock")
            std::fputs(brixfuzz::describeStore().c_str(), stdout);
    }
    return faults == 0 ? 0 : 1;
}
