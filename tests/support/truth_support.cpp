/*
 * Builds a scenario's truth records, writes them to a file and parses that file back into the
 * caller's LoadedTruth. Each step asserts, so a failure leaves the later ones undone.
 */
#include "support/truth_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/capture_file.h"
#include "sim/motion_scenario.h"

namespace brixtest {

void writeAndLoadTruth(const KitSimSource& src, const std::string& name, LoadedTruth* truth) {
    std::vector<TruthRecord> records(static_cast<size_t>(kitSimScenarioRecordCount(src.timing)));
    for (size_t i = 0; i < records.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        // A motion scenario supplies its own arrival times; without one, the sample times of the
        // timing scenario are used.
        const int64_t arrival = src.motion != nullptr
                                    ? motionScenarioArrivalMicros(src.motion, index)
                                    : kitSimScenarioSampleMicros(src.timing, index);
        records[i] = kitSimSourceTruthRecord(&src, index, arrival);
    }
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string path =
        ::testing::TempDir() + "/" + name + "." + std::to_string(getpid()) + ".truth";
    ASSERT_EQ(kitSimSourceWriteTruth(&src, path.c_str(), records.data(),
                                     static_cast<uint32_t>(records.size())),
              1);
    std::string error;
    ASSERT_TRUE(loadFileBounded(path.c_str(), &truth->bytes, &error, TRUTH_MAX_FILE_BYTES))
        << error;
    TruthError fault;
    ASSERT_EQ(truthParse(truth->bytes.data(), truth->bytes.size(), &truth->view, &fault), TRUTH_OK)
        << fault.message;
}

}  // namespace brixtest
