// A motion scenario's truth as brix-simulate writes it, through the file and the truth
// format's reader, for the tests that measure against it. Test thread only.
#ifndef BRIX_TEST_TRUTH_SUPPORT_H
#define BRIX_TEST_TRUTH_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/generator.h"
#include "truth/truth.h"

namespace brixtest {

struct LoadedTruth {
    std::vector<uint8_t> bytes;
    TruthView view;  // points into bytes
};

// Writes the truth of `g` to a file named after `name` in the test's temporary folder and
// reads it back; a failure is a fatal test failure (check HasFatalFailure()).
void writeAndLoadTruth(const KitSimGenerator& g, const std::string& name, LoadedTruth* truth);

}  // namespace brixtest

#endif
