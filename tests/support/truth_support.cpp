#include "support/truth_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/capture_file.h"
#include "sim/generator.h"

namespace brixtest {

void writeAndLoadTruth(const KitSimGenerator& g, const std::string& name, LoadedTruth* truth) {
    std::vector<TruthRecord> records(static_cast<size_t>(kitSimGeneratorRecordCount(&g)));
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = kitSimGeneratorTruthRecord(&g, static_cast<int32_t>(i));
    }
    const std::string path =
        ::testing::TempDir() + "/" + name + "." + std::to_string(getpid()) + ".truth";
    ASSERT_EQ(kitSimGeneratorWriteTruth(&g, path.c_str(), records.data(),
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
