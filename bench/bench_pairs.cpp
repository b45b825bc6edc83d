/*
 * Builds the synthetic frames that the benchmarks send. Field values are written into two zeroed
 * plain reports, which are enciphered as the last step, so a caller that feeds the decoders
 * directly must decipher them first. Nothing is shared between calls: each returns its own pair by
 * value, and the same mode and phase give the same bytes.
 */
#include "bench/bench_pairs.h"

#include <android/log.h>

#include <cstring>

#include "brix/BrixCore.h"

namespace brixbench {
namespace {

// Writes a pair value so that the report byte rule reads it back (high byte first, the low
// byte taken as signed).
void putPair(uint8_t* report, int offset, int32_t value) {
    // The remainder has the sign of value and is moved into -128..127. For 200 it is 200, becomes
    // -56, and high is 1: 1 * 256 - 56 = 200. For -2500 it is -196, becomes 60, and high is -10:
    // -10 * 256 + 60 = -2500. Values above 32639 would need a high byte over 127.
    int32_t low = value % 256;
    if (low > 127) low -= 256;
    if (low < -128) low += 256;
    // value - low is an exact multiple of 256, so the division loses nothing, for negative values
    // too.
    const int32_t high = (value - low) / 256;
    report[offset] = static_cast<uint8_t>(high);
    report[offset + 1] = static_cast<uint8_t>(low);
}

void putTriple(uint8_t* report, int offset, uint8_t a, uint8_t b, uint8_t c) {
    report[offset] = a;
    report[offset + 1] = b;
    report[offset + 2] = c;
}

}  // namespace

WirePair benchPair(FrameMode mode, int phase) {
    WirePair pair;
    // Fields that are not set below read as zero, and no leftover stack bytes get into the
    // reports.
    std::memset(&pair, 0, sizeof pair);
    uint8_t* a5 = pair.a5;
    uint8_t* a6 = pair.a6;
    // Phase 1 shifts some positions and rotation parts by 37: the left controller's x goes from
    // 1200 to 1237 and its y from 9000 to 8963.
    const int32_t step = phase == 0 ? 0 : 37;

    a5[A5_MARKER] = REPORT_MARKER_A5;
    a6[A6_MARKER] = REPORT_MARKER_A6;
    if (mode == FrameMode::Derived) {
        putTriple(a6, A6_VARIANT, DERIVED_TRIPLE_0, DERIVED_TRIPLE_1, DERIVED_TRIPLE_2);
    } else {
        // The intake benchmark checks through its counters that pairs with this triple are decoded
        // as measured.
        putTriple(a6, A6_VARIANT, 3, 1, 1);
    }

    // Left controller: tracked, charged, moving.
    putPair(a5, A5_LEFT_POS_X, 1200 + step);
    putPair(a5, A5_LEFT_POS_Y, 9000 - step);
    putPair(a5, A5_LEFT_POS_Z, -2500 + step);
    putPair(a5, A5_LEFT_Q0, 9000);
    putPair(a5, A5_LEFT_Q1, 1200 + step);
    putPair(a5, A5_LEFT_Q2, -2000);
    putPair(a5, A5_LEFT_Q3, 3000);
    a5[A5_LEFT_TOUCHPAD_X] = 120;
    a5[A5_LEFT_TOUCHPAD_Y] = 80;
    a5[A5_LEFT_BATTERY] = 90;
    a5[A5_LEFT_STATUS] = 3;
    putPair(a5, A5_LEFT_VEL_X, 150);
    putPair(a5, A5_LEFT_VEL_Y, -75);
    putPair(a5, A5_LEFT_VEL_Z, 30);
    putPair(a5, A5_LEFT_ANG_X, 400);
    putPair(a5, A5_LEFT_ANG_Y, -200);
    putPair(a5, A5_LEFT_ANG_Z, 100);

    // Right controller: tracked, charged, moving.
    putPair(a5, A5_RIGHT_POS_X, -1300 - step);
    putPair(a5, A5_RIGHT_POS_Y, 8800 + step);
    putPair(a5, A5_RIGHT_POS_Z, -2400 - step);
    putPair(a5, A5_RIGHT_Q0, 8000);
    putPair(a5, A5_RIGHT_Q1, -1500);
    putPair(a5, A5_RIGHT_Q2, 2500 + step);
    putPair(a5, A5_RIGHT_Q3, 1000);
    a5[A5_RIGHT_BATTERY] = 200;  // plain byte, outside the enciphered block
    a6[A6_RIGHT_STATUS] = 3;
    putPair(a6, A6_RIGHT_VEL_X, -120);
    putPair(a6, A6_RIGHT_VEL_Y, 60);
    putPair(a6, A6_RIGHT_VEL_Z, -20);
    putPair(a6, A6_RIGHT_ANG_X, -300);
    putPair(a6, A6_RIGHT_ANG_Y, 150);
    putPair(a6, A6_RIGHT_ANG_Z, -80);

    // Head and base station.
    putPair(a6, A6_HMD_POS_X, 100 + step);
    putPair(a6, A6_HMD_POS_Y, 16000);
    putPair(a6, A6_HMD_POS_Z, -900);
    putPair(a6, A6_HEIGHT_OFFSET, 1500);
    putPair(a6, A6_HMD_Q0, 9500);
    putPair(a6, A6_HMD_Q1, 500 + step);
    putPair(a6, A6_HMD_Q2, -800);
    putPair(a6, A6_HMD_Q3, 1200);
    a6[A6_HMD_STATUS] = 3;
    putPair(a6, A6_HMD_VEL_X, 40);
    putPair(a6, A6_HMD_VEL_Y, -10);
    putPair(a6, A6_HMD_VEL_Z, 5);
    a6[A6_BASE_BATTERY_V2] = 150;
    a6[A6_BASE_BATTERY_OTHER] = 150;
    putPair(a6, A6_HMD_ANG_X, 250);
    putPair(a6, A6_HMD_ANG_Y, -125);
    putPair(a6, A6_HMD_ANG_Z, 60);

    // Must come after every field is written: a plain byte stored into the enciphered block
    // afterwards would spoil it when deciphered. Bytes before REPORT_CIPHER_OFFSET stay plain.
    btea_encrypt(a5 + REPORT_CIPHER_OFFSET);
    btea_encrypt(a6 + REPORT_CIPHER_OFFSET);
    return pair;
}

void droppingLogger(const struct __android_logger_data*, const char*) {}

}  // namespace brixbench
