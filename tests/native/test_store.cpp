// The device state store: which record each query answers, the connected gate, the tracking
// centre, and whole-record copies under concurrent writers.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "brix/BrixCore.h"
#include "support/jni_entries.h"
#include "store/store.h"

namespace {

// ---- Recognisable records: every field derives from one number ----

TrackedDevicePose numberedPose(int k) {
    const float f = static_cast<float>(k);
    TrackedDevicePose p{};
    p.pos = {f + 0.1f, f + 0.2f, f + 0.3f};
    p.rot = {f + 0.4f, f + 0.5f, f + 0.6f, f + 0.7f};
    p.vecVelocity = {f + 1.1f, f + 1.2f, f + 1.3f};
    p.vecAngularVelocity = {f + 2.1f, f + 2.2f, f + 2.3f};
    p.status = k;
    p.bDeviceIsConnected = k % 2 == 1;
    return p;
}

ControllerState numberedState(int k) {
    const float f = static_cast<float>(k);
    ControllerState s{};
    s.buttons = k;
    s.touches = k + 1;
    s.touchpadAxis = {f + 0.25f, f + 0.5f};
    s.rAxis1 = {f + 1.25f, f + 1.5f};
    s.rAxis2 = {f + 2.25f, f + 2.5f};
    s.rAxis3 = {f + 3.25f, f + 3.5f};
    s.rAxis4 = {f + 4.25f, f + 4.5f};
    return s;
}

bool samePose(const TrackedDevicePose& a, const TrackedDevicePose& b) {
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z && a.rot.x == b.rot.x &&
           a.rot.y == b.rot.y && a.rot.z == b.rot.z && a.rot.w == b.rot.w &&
           a.vecVelocity.x == b.vecVelocity.x && a.vecVelocity.y == b.vecVelocity.y &&
           a.vecVelocity.z == b.vecVelocity.z && a.vecAngularVelocity.x == b.vecAngularVelocity.x &&
           a.vecAngularVelocity.y == b.vecAngularVelocity.y &&
           a.vecAngularVelocity.z == b.vecAngularVelocity.z && a.status == b.status &&
           a.bDeviceIsConnected == b.bDeviceIsConnected;
}

bool sameState(const ControllerState& a, const ControllerState& b) {
    auto same2 = [](const BrixVector2& u, const BrixVector2& v) {
        return u.x == v.x && u.y == v.y;
    };
    return a.buttons == b.buttons && a.touches == b.touches &&
           same2(a.touchpadAxis, b.touchpadAxis) && same2(a.rAxis1, b.rAxis1) &&
           same2(a.rAxis2, b.rAxis2) && same2(a.rAxis3, b.rAxis3) && same2(a.rAxis4, b.rAxis4);
}

// 0 stands for the all-zero record.
TrackedDevicePose expectedPose(int k) {
    return k == 0 ? TrackedDevicePose{} : numberedPose(k);
}
ControllerState expectedState(int k) {
    return k == 0 ? ControllerState{} : numberedState(k);
}

// Predicted controller poses are the prediction thread's to write; a test writes them the way
// that thread does, under the store lock.
void writeMachiningPose(Side side, const TrackedDevicePose& pose) {
    storeLock();
    *machiningControllerPose_locked(side) = pose;
    storeUnlock();
}

// Publishes a recognisable record into every slot of the store.
void publishEverything() {
    setHmdTrackedDevicePose(numberedPose(11));
    setLeftControllerTrackedDevicePose(numberedPose(13));
    setRightControllerTrackedDevicePose(numberedPose(15));
    setBaseStationTrackedDevicePose(numberedPose(17));
    writeMachiningPose(Side::Left, numberedPose(21));
    writeMachiningPose(Side::Right, numberedPose(23));
    setLeftControllerState(numberedState(31));
    setRightControllerState(numberedState(33));
    // Levels outside 0..3: the setters store whatever they are given.
    setHmdBattery(41);
    setLeftControllerBattery(42);
    setRightControllerBattery(43);
    setBaseStationBattery(44);
}

class Store : public ::testing::Test {
  protected:
    void TearDown() override { brixtest::setConnectedStatus(0); }
};

// ---- Which record answers which device type ----

struct RoutingCase {
    DeviceType deviceType;
    int pose;   // numbered record expected, 0 for zeros
    int state;  // numbered record expected, 0 for zeros
    int32_t level;
};

void PrintTo(const RoutingCase& c, std::ostream* out) {
    *out << "DeviceType " << c.deviceType;
}

std::string signedName(int64_t value) {
    return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
}

std::string routingName(const ::testing::TestParamInfo<RoutingCase>& param) {
    return signedName(param.param.deviceType);
}

class StoreRouting : public Store, public ::testing::WithParamInterface<RoutingCase> {};

// The controller pose queries answer the predicted records, never the published ones; the head
// and base station are answered as published. State queries answer zeros but for 1 and 2.
TEST_P(StoreRouting, QueriesAnswerTheirDevicesRecord) {
    const RoutingCase& c = GetParam();
    publishEverything();
    // 2 opens the queries without the prediction thread, which would replace the predicted
    // records with the published controller poses.
    brixtest::setConnectedStatus(2);

    EXPECT_TRUE(samePose(GetPoseByDeviceType(c.deviceType), expectedPose(c.pose)));
    EXPECT_TRUE(sameState(GetControllerStatesByDeviceType(c.deviceType), expectedState(c.state)));
    EXPECT_EQ(GetElectricityByDeviceType(c.deviceType), c.level);

    EXPECT_TRUE(samePose(getRawPoseByDeviceType(c.deviceType), expectedPose(c.pose)));
    EXPECT_TRUE(
        sameState(getRawControllerStatesByDeviceType(c.deviceType), expectedState(c.state)));
    EXPECT_EQ(getRawElectricityByDeviceType(c.deviceType), c.level);
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, StoreRouting,
                         ::testing::Values(RoutingCase{0, 11, 0, 41}, RoutingCase{1, 21, 31, 42},
                                           RoutingCase{2, 23, 33, 43}, RoutingCase{3, 17, 0, 44},
                                           RoutingCase{4, 0, 0, 0}, RoutingCase{-1, 0, 0, 0},
                                           RoutingCase{100, 0, 0, 0}, RoutingCase{INT_MIN, 0, 0, 0},
                                           RoutingCase{INT_MAX, 0, 0, 0},
                                           // A controller's number in the low byte is no side.
                                           RoutingCase{257, 0, 0, 0}, RoutingCase{258, 0, 0, 0},
                                           RoutingCase{-255, 0, 0, 0}),
                         routingName);

// ---- The connected gate ----

TEST_F(Store, QueriesAnswerZerosUntilConnectedEvenAfterPublication) {
    publishEverything();
    for (DeviceType t = 0; t <= 3; ++t) {
        EXPECT_TRUE(samePose(GetPoseByDeviceType(t), TrackedDevicePose{})) << "type " << t;
        EXPECT_TRUE(sameState(GetControllerStatesByDeviceType(t), ControllerState{}));
        EXPECT_EQ(GetElectricityByDeviceType(t), 0);
        // The records themselves are there.
        EXPECT_FALSE(samePose(getRawPoseByDeviceType(t), TrackedDevicePose{}));
    }
}

TEST_F(Store, ConnectedBeforeAnyReportAnswersZeros) {
    brixtest::setConnectedStatus(1);
    for (DeviceType t = -1; t <= 4; ++t) {
        const TrackedDevicePose pose = GetPoseByDeviceType(t);
        EXPECT_TRUE(samePose(pose, TrackedDevicePose{})) << "type " << t;
        EXPECT_FALSE(pose.bDeviceIsConnected);
        EXPECT_TRUE(sameState(GetControllerStatesByDeviceType(t), ControllerState{}));
        EXPECT_EQ(GetElectricityByDeviceType(t), 0);
    }
}

class StoreConnectedFlag : public Store, public ::testing::WithParamInterface<int32_t> {};

// The host's value is stored as it is, and any nonzero value opens the queries.
TEST_P(StoreConnectedFlag, AnyNonzeroValueOpensTheQueries) {
    publishEverything();
    brixtest::setConnectedStatus(GetParam());
    EXPECT_EQ(getConnectedFlag(), GetParam());
    EXPECT_TRUE(samePose(GetPoseByDeviceType(0), numberedPose(11)));
    EXPECT_TRUE(samePose(GetPoseByDeviceType(3), numberedPose(17)));
    EXPECT_TRUE(sameState(GetControllerStatesByDeviceType(2), numberedState(33)));
    EXPECT_EQ(GetElectricityByDeviceType(3), 44);
}

std::string flagName(const ::testing::TestParamInfo<int32_t>& param) {
    return signedName(param.param);
}

INSTANTIATE_TEST_SUITE_P(Values, StoreConnectedFlag,
                         ::testing::Values(1, 2, -1, 0x100, INT_MAX, INT_MIN), flagName);

TEST_F(Store, DisconnectionOnlyMasksTheRecords) {
    publishEverything();
    brixtest::setConnectedStatus(1);
    brixtest::setConnectedStatus(0);
    EXPECT_TRUE(samePose(GetPoseByDeviceType(0), TrackedDevicePose{}));
    EXPECT_EQ(GetElectricityByDeviceType(1), 0);

    brixtest::setConnectedStatus(1);
    EXPECT_TRUE(samePose(GetPoseByDeviceType(0), numberedPose(11)));
    EXPECT_TRUE(samePose(GetPoseByDeviceType(3), numberedPose(17)));
    EXPECT_TRUE(sameState(GetControllerStatesByDeviceType(1), numberedState(31)));
    EXPECT_TRUE(sameState(GetControllerStatesByDeviceType(2), numberedState(33)));
    EXPECT_EQ(GetElectricityByDeviceType(0), 41);
    EXPECT_EQ(GetElectricityByDeviceType(1), 42);
    EXPECT_EQ(GetElectricityByDeviceType(2), 43);
    EXPECT_EQ(GetElectricityByDeviceType(3), 44);
}

// ---- Head tracking centre ----

void expectCentre(float x, float y, float z) {
    const BrixVector3 centre = getHmdTrackingCenter();
    EXPECT_EQ(centre.x, x);
    EXPECT_EQ(centre.y, y);
    EXPECT_EQ(centre.z, z);
}

TEST_F(Store, TrackingCentreIsSetWhateverTheConnectedFlag) {
    expectCentre(0.0f, 0.0f, 0.0f);
    SetHmdTrackingCenter(0.5f, -1.25f, 2.0f);
    expectCentre(0.5f, -1.25f, 2.0f);

    Java_com_ostrel_bean_JNICore_setHmdTrackingCenter(nullptr, nullptr, 1.0f, 2.0f, 3.0f);
    expectCentre(1.0f, 2.0f, 3.0f);

    brixtest::setConnectedStatus(1);
    SetHmdTrackingCenter(-0.5f, 0.25f, 0.125f);
    expectCentre(-0.5f, 0.25f, 0.125f);
    // The internal setter and the public one write the same centre: last writer wins.
    setHmdTrackingCenter(4.0f, 5.0f, 6.0f);
    expectCentre(4.0f, 5.0f, 6.0f);
}

// Every way of setting the centre, natively and through the JNI shell.
struct CentreSetter {
    const char* name;
    void (*set)(float, float, float);
};

const CentreSetter kCentreSetters[] = {
    {"SetHmdTrackingCenter", SetHmdTrackingCenter},
    {"setHmdTrackingCenter", setHmdTrackingCenter},
    {"Qv7SetHeadCenterAdjustment", Qv7SetHeadCenterAdjustment},
    {"JNICore.setHmdTrackingCenter",
     [](float x, float y, float z) {
         Java_com_ostrel_bean_JNICore_setHmdTrackingCenter(nullptr, nullptr, x, y, z);
     }},
};

// A centre that is not finite in one component would turn every later head pose into NaN: it is
// not taken and the previous centre stays, whichever setter it came through. Finite extremes
// are still taken.
TEST_F(Store, TrackingCentreWithANonFiniteComponentLeavesThePreviousOne) {
    const float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    const float finite[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), -0.0f};
    for (const CentreSetter& setter : kCentreSetters) {
        for (int component = 0; component < 3; ++component) {
            for (const float bad : nonFinite) {
                SCOPED_TRACE(std::string(setter.name) + " component " + std::to_string(component) +
                             " " + std::to_string(bad));
                setter.set(0.01f, 0.02f, 0.03f);
                float c[3] = {0.5f, 0.5f, 0.5f};
                c[component] = bad;
                setter.set(c[0], c[1], c[2]);
                expectCentre(0.01f, 0.02f, 0.03f);
            }
            for (const float good : finite) {
                SCOPED_TRACE(std::string(setter.name) + " component " + std::to_string(component) +
                             " " + std::to_string(good));
                float c[3] = {0.5f, 0.5f, 0.5f};
                c[component] = good;
                setter.set(c[0], c[1], c[2]);
                expectCentre(c[0], c[1], c[2]);
            }
        }
    }
}

// ---- Whole-record copies ----

// A writer publishes two recognisable records in turn, and replaces a predicted record field by
// field under the store lock as the prediction thread does; a reader on another thread must see
// each record whole: zeros (before the first write) or one of the two, never a blend.
TEST_F(Store, ReadersSeeWholeRecordsWhileAWriterPublishes) {
    constexpr int kIterations = 20000;
    const TrackedDevicePose poses[2] = {numberedPose(101), numberedPose(202)};
    const ControllerState states[2] = {numberedState(303), numberedState(404)};
    brixtest::setConnectedStatus(2);
    std::atomic<bool> writerDone{false};

    std::thread writer([&] {
        for (int i = 0; i < kIterations; ++i) {
            const TrackedDevicePose& pose = poses[i % 2];
            setHmdTrackedDevicePose(pose);
            setRightControllerState(states[i % 2]);
            storeLock();
            TrackedDevicePose* predicted = machiningControllerPose_locked(Side::Left);
            predicted->pos = pose.pos;
            predicted->rot = pose.rot;
            predicted->vecVelocity = pose.vecVelocity;
            predicted->vecAngularVelocity = pose.vecAngularVelocity;
            predicted->status = pose.status;
            predicted->bDeviceIsConnected = pose.bDeviceIsConnected;
            storeUnlock();
        }
        writerDone.store(true);
    });

    int reads = 0;
    int torn = 0;
    auto onePose = [&](const TrackedDevicePose& p) {
        return samePose(p, TrackedDevicePose{}) || samePose(p, poses[0]) || samePose(p, poses[1]);
    };
    while (reads < kIterations || !writerDone.load()) {
        if (!onePose(GetPoseByDeviceType(0))) ++torn;
        if (!onePose(GetPoseByDeviceType(1))) ++torn;
        const ControllerState s = GetControllerStatesByDeviceType(2);
        if (!sameState(s, ControllerState{}) && !sameState(s, states[0]) &&
            !sameState(s, states[1])) {
            ++torn;
        }
        ++reads;
        if (reads > 50 * kIterations) break;  // bound: the writer has long finished
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(samePose(GetPoseByDeviceType(0), poses[(kIterations - 1) % 2]));
}

}  // namespace
