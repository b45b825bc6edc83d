// Builds report pairs byte by byte for the tests. Offsets come from the report layout table;
// values are written exactly as the kit writes them (pair values high byte first), then the pair
// is enciphered with the library's own key so that it can go through the real intake.
#ifndef BRIX_TEST_REPORT_BUILDER_H
#define BRIX_TEST_REPORT_BUILDER_H

#include <array>
#include <cstdint>

#include "decode/report_layout.h"

namespace brixtest {

using Report = std::array<uint8_t, REPORT_SIZE>;

struct ReportPair {
    Report a5{};
    Report a6{};
};

// A plain pair that passes every acceptance test: markers set, A6 byte 21 = 3, measured mode.
ReportPair acceptedPlainPair();

// Writes the two bytes of a pair value v so that the byte rule reads v back. Only values in the
// rule's range (-32896..32639) are representable.
void putPair(Report& report, int offset, int32_t value);
void putByte(Report& report, int offset, uint8_t value);

// The same pair with bytes 1..60 of each report enciphered, as the kit sends it.
ReportPair enciphered(const ReportPair& plain);

// Hands an enciphered copy of the plain pair to the native intake.
void sendPlain(const ReportPair& plain);

}  // namespace brixtest

#endif
