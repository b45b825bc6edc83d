// tim_subtract: later minus earlier as seconds and microseconds, -1 (result untouched) when the
// later time lies before the earlier one. The frame timer, the hold window and the home timer
// all measure with it.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>

#include "brix/BrixCore.h"

namespace {

struct SubtractCase {
    const char* name;
    struct timeval earlier;
    struct timeval later;
    int32_t returned;
    struct timeval result;  // what the result holds afterwards
};

void PrintTo(const SubtractCase& c, std::ostream* out) {
    *out << c.name;
}

// Written into the result before each call, so that "left as it was" is visible.
constexpr struct timeval kUntouched = {77, 777};

class TimSubtract : public ::testing::TestWithParam<SubtractCase> {};

TEST_P(TimSubtract, GivesLaterMinusEarlier) {
    const SubtractCase& c = GetParam();
    struct timeval result = kUntouched;
    EXPECT_EQ(tim_subtract(&result, &c.earlier, &c.later), c.returned);
    EXPECT_EQ(result.tv_sec, c.result.tv_sec);
    EXPECT_EQ(result.tv_usec, c.result.tv_usec);
}

INSTANTIATE_TEST_SUITE_P(
    Times, TimSubtract,
    ::testing::Values(SubtractCase{"Borrow", {5, 900000}, {6, 100000}, 0, {0, 200000}},
                      SubtractCase{"LaterBeforeEarlier", {6, 100000}, {5, 900000}, -1, kUntouched},
                      SubtractCase{"SameSecondEarlierMicros", {5, 100}, {5, 50}, -1, kUntouched},
                      SubtractCase{"Equal", {5, 123456}, {5, 123456}, 0, {0, 0}},
                      SubtractCase{"OneFrame", {10, 0}, {10, 16667}, 0, {0, 16667}},
                      SubtractCase{"FromZero", {0, 0}, {1000, 16667}, 0, {1000, 16667}},
                      SubtractCase{"OneAndAQuarterSeconds", {10, 0}, {11, 250000}, 0, {1, 250000}},
                      SubtractCase{"ExactlyTwoSeconds", {10, 0}, {12, 0}, 0, {2, 0}},
                      SubtractCase{"OneAndAHalfSeconds", {10, 500000}, {12, 0}, 0, {1, 500000}},
                      SubtractCase{"OneMicrosecondAcross", {10, 999999}, {11, 0}, 0, {0, 1}},
                      SubtractCase{"NegativeSeconds", {-1, 500000}, {0, 0}, 0, {0, 500000}}),
    [](const ::testing::TestParamInfo<SubtractCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
