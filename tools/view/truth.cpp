#include "view/truth.h"

#include <cstring>

namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kStepSize = 136;
constexpr size_t kDeviceSize = 32;
constexpr size_t kRecordSize = 24;
constexpr uint16_t kVersion = 1;
constexpr uint16_t kDeviceCount = 4;
constexpr uint32_t kLargestStepMicros = 1000000;
constexpr uint32_t kPageSampleMicros = 8333;  // about 120 a second
const uint8_t kMagic[8] = {0x42, 0x52, 0x49, 0x58, 0x54, 0x52, 0x55, 0x00};
const char* const kDevices[4] = {"hmd", "left", "right", "base"};
const char* const kFields[7] = {"x", "y", "z", "qx", "qy", "qz", "qw"};

template <typename T>
T little(const uint8_t* p) {
    T value = 0;
    for (size_t k = 0; k < sizeof(T); ++k) value |= static_cast<T>(static_cast<T>(p[k]) << (8 * k));
    return value;
}

float littleFloat(const uint8_t* p) {
    const uint32_t bits = little<uint32_t>(p);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

bool viewReadTruth(const std::vector<uint8_t>& bytes, uint64_t firstRecordMicros, ViewTruth* truth,
                   std::string* error) {
    const uint8_t* b = bytes.data();
    if (bytes.size() < kHeaderSize || std::memcmp(b, kMagic, sizeof kMagic) != 0) {
        *error = "not a truth file (offset 0)";
        return false;
    }
    if (little<uint16_t>(b + 8) != kVersion) {
        *error = "truth file of version " + std::to_string(little<uint16_t>(b + 8)) +
                 ", this reader takes 1 (offset 8)";
        return false;
    }
    if (little<uint16_t>(b + 10) != kDeviceCount) {
        *error = "truth file with a device count other than 4 (offset 10)";
        return false;
    }
    const uint32_t step = little<uint32_t>(b + 12);
    const uint64_t steps = little<uint32_t>(b + 24);
    const uint64_t records = little<uint32_t>(b + 28);
    if (step == 0 || step > kLargestStepMicros || steps == 0 ||
        bytes.size() != kHeaderSize + steps * kStepSize + records * kRecordSize) {
        *error = "truth file whose step, step count or size does not fit its header (offset 12)";
        return false;
    }
    truth->headsetType = static_cast<int32_t>(little<uint32_t>(b + 44));

    ViewTable& t = truth->table;
    t = ViewTable();
    t.name = "truth";
    t.columns.push_back({"t_us", 1, true, {}});
    for (const char* device : kDevices) {
        for (int f = 0; f < 7; ++f) {
            t.columns.push_back({std::string(device) + "_" + kFields[f], 1e-5, false, {}});
        }
        t.columns.push_back({std::string(device) + "_tracked", 1, false, {}});
    }
    auto addStep = [&](uint64_t k) {
        const uint8_t* s = b + kHeaderSize + k * kStepSize;
        const int64_t time = static_cast<int64_t>(little<uint64_t>(s));
        t.columns[0].values.push_back(static_cast<double>(time) -
                                      static_cast<double>(firstRecordMicros));
        size_t column = 1;
        for (int d = 0; d < 4; ++d) {
            const uint8_t* device = s + 8 + d * kDeviceSize;
            for (int f = 0; f < 7; ++f) {
                t.columns[column++].values.push_back(littleFloat(device + 4 * f));
            }
            t.columns[column++].values.push_back(device[28] & 1);
        }
    };
    // The last step too, so that the page's truth reaches to its end.
    const uint64_t stride = (kPageSampleMicros + step - 1) / step;
    for (uint64_t k = 0; k < steps; k += stride) addStep(k);
    if ((steps - 1) % stride != 0) addStep(steps - 1);
    return true;
}
