// Everything at once for a bounded time: frames through the intake on one thread (both modes,
// grip presses and releases that start end-of-hold threads), the prediction thread, start/stop
// storms and query threads. Every pose a query returns must be one record as it was published
// or predicted, never a mix of two: the frames are made so that each pose's fields tell which
// frame they came from and must agree. Meant to run under ThreadSanitizer as well.
#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"
#include "decode/controls.h"
#include "support/jni_entries.h"
#include "support/pose_support.h"
#include "support/process_threads.h"
#include "support/report_builder.h"
#include "store/store.h"

namespace {

using brixtest::Report;
using brixtest::ReportPair;
using Clock = std::chrono::steady_clock;

constexpr auto kRunTime = std::chrono::milliseconds(1500);
constexpr int32_t kCodes = 20000;  // frame codes 0..19999, then they wrap
constexpr int32_t kPositionBase = 1000;

const int kLeftPos[3] = {A5_LEFT_POS_X, A5_LEFT_POS_Y, A5_LEFT_POS_Z};
const int kRightPos[3] = {A5_RIGHT_POS_X, A5_RIGHT_POS_Y, A5_RIGHT_POS_Z};
const int kLeftQ[4] = {A5_LEFT_Q0, A5_LEFT_Q1, A5_LEFT_Q2, A5_LEFT_Q3};
const int kRightQ[4] = {A5_RIGHT_Q0, A5_RIGHT_Q1, A5_RIGHT_Q2, A5_RIGHT_Q3};
const int kHmdQ[4] = {A6_HMD_Q0, A6_HMD_Q1, A6_HMD_Q2, A6_HMD_Q3};

void quietLogger(const struct __android_logger_data*, const char*) {}

// Frame code c: status byte 3 + 4 (c mod 32) for every device (bits 0 and 1 set: tracked),
// measured velocities c (0.001 c m/s on all three axes) and angular rates c mod 100 whole
// degrees; controller positions kPositionBase + c report units on all three axes (metres equal
// on x, y and z in both modes); head position c on all three axes. Orientation straight.
void putController(ReportPair& pair, const int pos[3], const int q[4], bool derived, int32_t code) {
    const int32_t x = kPositionBase + code;
    brixtest::putPair(pair.a5, pos[0], x);
    // The rotation centre offset (0, -45, 755) is removed: y = x - 45 gives pos.y = pos.x; z
    // enters inverted, with the offset's sign depending on the mode.
    brixtest::putPair(pair.a5, pos[1], x - 45);
    brixtest::putPair(pair.a5, pos[2], derived ? -x - 755 : 755 - x);
    brixtest::putOrientation(pair.a5, q, -16384, 0, 0, 0);
}

void putMeasuredVelocities(Report& report, const int velocity[3], const int rate[3], int32_t code) {
    for (int axis = 0; axis < 3; ++axis) {
        brixtest::putPair(report, velocity[axis], code);
        brixtest::putPair(report, rate[axis], (code % 100) * 16);
    }
}

ReportPair stressFrame(int32_t code, bool derived, bool leftGrip, bool rightGrip) {
    ReportPair pair = brixtest::acceptedPlainPair();
    const uint8_t status = static_cast<uint8_t>(3 + 4 * (code % 32));
    brixtest::putByte(pair.a5, A5_LEFT_BATTERY, 66);
    brixtest::putByte(pair.a5, A5_RIGHT_BATTERY, 66);
    brixtest::putByte(pair.a6, A6_BASE_BATTERY_OTHER, 66);
    brixtest::putByte(pair.a5, A5_LEFT_STATUS, status);
    brixtest::putByte(pair.a6, A6_RIGHT_STATUS, status);
    brixtest::putByte(pair.a6, A6_HMD_STATUS, status);
    putController(pair, kLeftPos, kLeftQ, derived, code);
    putController(pair, kRightPos, kRightQ, derived, code);
    const int leftVelocity[3] = {A5_LEFT_VEL_X, A5_LEFT_VEL_Y, A5_LEFT_VEL_Z};
    const int leftRate[3] = {A5_LEFT_ANG_X, A5_LEFT_ANG_Y, A5_LEFT_ANG_Z};
    const int rightVelocity[3] = {A6_RIGHT_VEL_X, A6_RIGHT_VEL_Y, A6_RIGHT_VEL_Z};
    const int rightRate[3] = {A6_RIGHT_ANG_X, A6_RIGHT_ANG_Y, A6_RIGHT_ANG_Z};
    putMeasuredVelocities(pair.a5, leftVelocity, leftRate, code);
    putMeasuredVelocities(pair.a6, rightVelocity, rightRate, code);
    brixtest::putByte(pair.a5, A5_LEFT_BUTTONS, leftGrip ? 2 : 0);
    brixtest::putByte(pair.a5, A5_RIGHT_BUTTONS, rightGrip ? 2 : 0);

    brixtest::putPair(pair.a6, A6_HMD_POS_X, code);
    brixtest::putPair(pair.a6, A6_HMD_POS_Y, code);
    brixtest::putPair(pair.a6, A6_HMD_POS_Z, -code);
    brixtest::putOrientation(pair.a6, kHmdQ, -16384, 0, 0, 0);
    brixtest::putPair(pair.a6, A6_HMD_VEL_X, code);
    brixtest::putPair(pair.a6, A6_HMD_VEL_Y, code);
    brixtest::putPair(pair.a6, A6_HMD_VEL_Z, code);
    if (derived) brixtest::makeDerived(pair);
    return pair;
}

bool isAllZero(const TrackedDevicePose& pose) {
    const TrackedDevicePose zero{};
    return std::memcmp(&pose, &zero, sizeof pose) == 0;
}

bool straight(const BrixQuatXYZW& rot) {
    return rot.x == 0.0f && rot.y == 0.0f && rot.z == 0.0f && rot.w == 1.0f;
}

int32_t statusCode(int32_t status) {
    return (status - 3) / 4;
}

// The code of a measured velocity, or -1 when it is not one.
int32_t velocityCode(float v) {
    const long code = std::lround(v * 1000.0f);
    return std::fabs(v - static_cast<float>(code) * 0.001f) < 1e-6f ? static_cast<int32_t>(code)
                                                                    : -1;
}

// Empty when the head pose is one published record.
std::string checkHead(const TrackedDevicePose& pose) {
    if (isAllZero(pose)) return "";
    const BrixVector3& v = pose.vecVelocity;
    const int32_t code = velocityCode(v.x);
    if (code < 0 || v.y != v.x || v.z != v.x) return "head velocity";
    if (pose.pos.x != pose.pos.y || pose.pos.z != pose.pos.x) return "head position axes";
    if (std::lround(pose.pos.x * 10000.0f) != code) return "head position and velocity";
    if (statusCode(pose.status) != code % 32) return "head status and velocity";
    if (!straight(pose.rot) || !pose.bDeviceIsConnected) return "head rotation or flag";
    return "";
}

// Empty when the controller pose is one predicted record: a published record taken over whole,
// its position advanced equally on all three axes (the shared filters see equal velocities on
// x, y and z, so the advance is equal too).
std::string checkController(const TrackedDevicePose& pose) {
    if (isAllZero(pose)) return "";
    if (pose.pos.x != pose.pos.y || pose.pos.z != pose.pos.x) return "controller position axes";
    if (!std::isfinite(pose.pos.x)) return "controller position not finite";
    if (!statusIsTracked(pose.status) || !pose.bDeviceIsConnected) return "controller not tracked";
    if (!straight(pose.rot)) return "controller rotation";
    const BrixVector3& v = pose.vecVelocity;
    const BrixVector3& a = pose.vecAngularVelocity;
    const bool still = v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
    const bool noTurn = a.x == 0.0f && a.y == 0.0f && a.z == 0.0f;
    if (still && noTurn) return "";  // derived mode outside a hold (or code 0)
    if (v.y == v.x && v.z == v.x) {
        // Measured mode: velocity, angular rates and status from the same frame.
        const int32_t code = velocityCode(v.x);
        if (code < 0) return "controller measured velocity";
        if (statusCode(pose.status) != code % 32) return "controller status and velocity";
        const float rate = static_cast<float>(code % 100) / pai_temple;
        if (a.x != rate || a.y != rate || a.z != -rate) return "controller angular rates";
        return "";
    }
    // A capture of a hold: the step is equal on the three axes; z follows the report's z.
    if (v.y == v.x && v.z == -v.x && noTurn) return "";
    return "controller velocity";
}

std::string describe(const TrackedDevicePose& p) {
    std::ostringstream text;
    text << " pos " << p.pos.x << "," << p.pos.y << "," << p.pos.z << " rot " << p.rot.x << ","
         << p.rot.y << "," << p.rot.z << "," << p.rot.w << " vel " << p.vecVelocity.x << ","
         << p.vecVelocity.y << "," << p.vecVelocity.z << " ang " << p.vecAngularVelocity.x << ","
         << p.vecAngularVelocity.y << "," << p.vecAngularVelocity.z << " status " << p.status
         << " connected " << p.bDeviceIsConnected;
    return text.str();
}

struct Findings {
    std::mutex mutex;
    std::vector<std::string> problems;
    std::atomic<long> checked{0};

    void check(const char* where, const std::string& problem, const TrackedDevicePose& pose) {
        checked.fetch_add(1, std::memory_order_relaxed);
        if (problem.empty()) return;
        std::lock_guard<std::mutex> lock(mutex);
        if (problems.size() < 10)
            problems.push_back(std::string(where) + ": " + problem + describe(pose));
    }
};

TEST(Stress, FramesPredictionStormsHoldsAndQueriesTogether) {
    __android_log_set_logger(&quietLogger);
    const int baseline = brixtest::processThreadBaseline();

    // The frames are built so that every axis and field agrees; make sure the decoders see it
    // so before the threads start.
    brixtest::sendPlain(stressFrame(7, false, false, false));
    ASSERT_EQ(checkHead(getRawPoseByDeviceType(DEVICE_TYPE_HMD)), "");
    for (Side side : {Side::Left, Side::Right}) {
        TrackedDevicePose published = brixtest::publishedControllerPose(side);
        ASSERT_EQ(checkController(published), "") << describe(published);
    }
    brixtest::sendPlain(stressFrame(8, true, false, false));
    for (Side side : {Side::Left, Side::Right}) {
        TrackedDevicePose published = brixtest::publishedControllerPose(side);
        ASSERT_EQ(checkController(published), "") << describe(published);
    }

    brixtest::setConnectedStatus(1);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + kRunTime;
    std::atomic<bool> intakeDone{false};
    std::atomic<long> frames{0};
    Findings findings;

    // One intake thread: measured and derived frames alternate. The grips follow the real
    // clock: left pressed for 5 ms of every 60 ms, right for 5 ms of every 45 ms, so releases
    // open windows that run out into end-of-hold threads, and some presses cut a wait short.
    std::thread intake([&] {
        for (long n = 9; Clock::now() < end; ++n) {
            const long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            const bool derived = (n % 2) == 1;
            brixtest::sendPlain(stressFrame(static_cast<int32_t>(n % kCodes), derived, ms % 60 < 5,
                                            ms % 45 >= 20 && ms % 45 < 25));
            frames.fetch_add(1, std::memory_order_relaxed);
        }
        intakeDone.store(true);
    });

    // Storms of start and stop, with double starts, from two threads with fixed seeds.
    std::vector<std::thread> storms;
    for (unsigned seed : {11u, 12u}) {
        storms.emplace_back([&, seed] {
            std::mt19937 random(seed);
            while (!intakeDone.load()) {
                switch (random() % 5) {
                    case 0:
                        brixtest::setConnectedStatus(0);
                        break;
                    case 1:
                        brixtest::setConnectedStatus(2);
                        break;
                    case 2:
                        startUpdateDataThread();
                        startUpdateDataThread();
                        break;
                    default:
                        brixtest::setConnectedStatus(1);
                        break;
                }
                std::this_thread::yield();
            }
        });
    }

    std::vector<std::thread> queries;
    for (int q = 0; q < 2; ++q) {
        queries.emplace_back([&] {
            while (!intakeDone.load()) {
                findings.check("raw head", checkHead(getRawPoseByDeviceType(0)),
                               getRawPoseByDeviceType(0));
                for (DeviceType device : {1, 2}) {
                    const TrackedDevicePose raw = getRawPoseByDeviceType(device);
                    findings.check("raw controller", checkController(raw), raw);
                    const TrackedDevicePose gated = GetPoseByDeviceType(device);
                    findings.check("controller query", checkController(gated), gated);
                }
                const TrackedDevicePose head = GetPoseByDeviceType(0);
                findings.check("head query", checkHead(head), head);
                const TrackedDevicePose base = GetPoseByDeviceType(3);
                findings.check("base station query",
                               isAllZero(base) || (base.status == 3 && base.pos.y == 0.0f)
                                   ? ""
                                   : "base station",
                               base);
                GetControllerStatesByDeviceType(1);
                GetElectricityByDeviceType(2);
            }
        });
    }

    intake.join();
    for (std::thread& thread : storms) thread.join();
    for (std::thread& thread : queries) thread.join();

    {
        std::lock_guard<std::mutex> lock(findings.mutex);
        for (const std::string& problem : findings.problems) ADD_FAILURE() << problem;
    }
    EXPECT_GT(frames.load(), 100);
    EXPECT_GT(findings.checked.load(), 100);

    // Afterwards one prediction thread while connected, none once stopped, and the end-of-hold
    // threads have all run out.
    brixtest::setConnectedStatus(1);
    EXPECT_TRUE(
        brixtest::pollUntil([&] { return brixtest::processThreadCount() == baseline + 1; }));
    brixtest::setConnectedStatus(0);
    EXPECT_TRUE(brixtest::pollUntil([&] { return brixtest::processThreadCount() == baseline; }));
}

}  // namespace
