// Replays every kept fuzz input through its harness, one input per test case and so one per
// process, as a freshly loaded library: the crashes the fuzzers found (fuzz/regressions/) and
// the seed corpora (fuzz/corpus/). A kept crash stays here for good, so the fault cannot come
// back unnoticed on any architecture the native suites run on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/fuzz_harness.h"

namespace {

struct KeptInput {
    std::string target;
    std::string path;
};

// Names the input by its file in test listings and failure messages.
void PrintTo(const KeptInput& input, std::ostream* out) {
    *out << input.path;
}

std::vector<KeptInput> keptInputs(const char* root) {
    std::vector<KeptInput> inputs;
    const char* targets[] = {"fuzz_intake", "fuzz_clock", "fuzz_char_to_int", "fuzz_cipher",
                             "fuzz_capture"};
    for (const char* target : targets) {
        const std::filesystem::path dir = std::filesystem::path(root) / target;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name.empty() || name[0] == '.') continue;
            inputs.push_back({target, entry.path().string()});
        }
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const KeptInput& a, const KeptInput& b) { return a.path < b.path; });
    return inputs;
}

std::string caseName(const testing::TestParamInfo<KeptInput>& info) {
    std::string name =
        info.param.target + "_" + std::filesystem::path(info.param.path).filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class KeptFuzzInput : public testing::TestWithParam<KeptInput> {};

TEST_P(KeptFuzzInput, RunsWithEveryPropertyHolding) {
    std::ifstream file(GetParam().path, std::ios::binary);
    ASSERT_TRUE(file) << GetParam().path;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    const std::string& target = GetParam().target;
    const char* fault = nullptr;
    if (target == "fuzz_intake") fault = brixfuzz::runIntakeInput(bytes.data(), bytes.size());
    if (target == "fuzz_char_to_int")
        fault = brixfuzz::runCharToIntInput(bytes.data(), bytes.size());
    if (target == "fuzz_clock") fault = brixfuzz::runClockInput(bytes.data(), bytes.size());
    if (target == "fuzz_cipher") fault = brixfuzz::runCipherInput(bytes.data(), bytes.size());
    if (target == "fuzz_capture") fault = brixfuzz::runCaptureInput(bytes.data(), bytes.size());
    EXPECT_EQ(fault, nullptr) << GetParam().path << ": " << fault;
}

INSTANTIATE_TEST_SUITE_P(Crashes, KeptFuzzInput,
                         testing::ValuesIn(keptInputs(BRIX_FUZZ_REGRESSIONS_DIR)), caseName);
INSTANTIATE_TEST_SUITE_P(Seeds, KeptFuzzInput, testing::ValuesIn(keptInputs(BRIX_FUZZ_CORPUS_DIR)),
                         caseName);

}  // namespace
