/*
 * Makes plain report pairs, edits their bytes, and enciphers a copy before handing it to the
 * intake, so the caller's plain pair can be changed and sent again.
 */
#include "support/report_builder.h"

#include <gtest/gtest.h>

#include "brix/BrixCore.h"

namespace brixtest {

ReportPair acceptedPlainPair() {
    ReportPair pair;
    pair.a5[A5_MARKER] = REPORT_MARKER_A5;
    pair.a6[A6_MARKER] = REPORT_MARKER_A6;
    pair.a6[A6_VARIANT] = 3;
    return pair;
}

void putPair(Report& report, int offset, int32_t value) {
    // Inverse of the byte rule high*256 + signed(low): choose the signed low byte in -128..127.
    int32_t low = value % 256;
    // For 200 the low byte becomes -56 and the high byte 1, since 256 - 56 = 200. For -200 they
    // become 56 and -1.
    if (low > 127) low -= 256;
    if (low < -128) low += 256;
    const int32_t high = (value - low) / 256;
    // A failed assertion returns from putPair before either byte is written, but the caller
    // carries on.
    ASSERT_GE(high, -128) << "pair value out of range: " << value;
    ASSERT_LE(high, 127) << "pair value out of range: " << value;
    report[offset] = static_cast<uint8_t>(high);
    report[offset + 1] = static_cast<uint8_t>(low);
}

void putByte(Report& report, int offset, uint8_t value) {
    report[offset] = value;
}

ReportPair enciphered(const ReportPair& plain) {
    ReportPair out = plain;
    btea_encrypt(out.a5.data() + REPORT_CIPHER_OFFSET);
    btea_encrypt(out.a6.data() + REPORT_CIPHER_OFFSET);
    return out;
}

void sendPlain(const ReportPair& plain) {
    const ReportPair wire = enciphered(plain);
    SendReportPair(wire.a5.data(), REPORT_SIZE, wire.a6.data(), REPORT_SIZE);
}

}  // namespace brixtest
