// The shared records as native callers in C, the Java bridge and 32-bit ARM builds see them:
// fixed sizes and offsets, no padding but the tail of the pose. The same table is checked at
// compile time for 32-bit and 64-bit targets by tests/layout/records_layout.c.
#include <gtest/gtest.h>

#include <cstddef>

#include "brix/brix_records.h"

namespace {

struct FieldCase {
    const char* name;
    size_t offset;
    size_t expected;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordLayout : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RecordLayout, FieldSitsAtItsOffset) {
    EXPECT_EQ(GetParam().offset, GetParam().expected);
}

#define BRIX_FIELD(record, field, at)                   \
    FieldCase {                                         \
#record "_" #field, offsetof(record, field), at \
    }

INSTANTIATE_TEST_SUITE_P(
    Fields, RecordLayout,
    ::testing::Values(
        BRIX_FIELD(TrackedDevicePose, pos, 0), BRIX_FIELD(TrackedDevicePose, pos.z, 8),
        BRIX_FIELD(TrackedDevicePose, rot, 12), BRIX_FIELD(TrackedDevicePose, rot.x, 12),
        BRIX_FIELD(TrackedDevicePose, rot.w, 24), BRIX_FIELD(TrackedDevicePose, vecVelocity, 28),
        BRIX_FIELD(TrackedDevicePose, vecAngularVelocity, 40),
        BRIX_FIELD(TrackedDevicePose, status, 52),
        BRIX_FIELD(TrackedDevicePose, bDeviceIsConnected, 56),
        BRIX_FIELD(ControllerState, buttons, 0), BRIX_FIELD(ControllerState, touches, 4),
        BRIX_FIELD(ControllerState, touchpadAxis, 8), BRIX_FIELD(ControllerState, rAxis1, 16),
        BRIX_FIELD(ControllerState, rAxis2, 24), BRIX_FIELD(ControllerState, rAxis3, 32),
        BRIX_FIELD(ControllerState, rAxis4, 40)),
    [](const ::testing::TestParamInfo<FieldCase>& param) {
        std::string name = param.param.name;
        for (char& c : name) {
            if (c == '.') c = '_';
        }
        return name;
    });

TEST(RecordLayout, RecordSizes) {
    EXPECT_EQ(sizeof(TrackedDevicePose), 60u);
    EXPECT_EQ(sizeof(ControllerState), 48u);
    EXPECT_EQ(sizeof(bool), 1u);
    // Arrays of records, as a C caller may keep them, have no gaps of their own.
    EXPECT_EQ(sizeof(TrackedDevicePose[2]), 120u);
}

}  // namespace
