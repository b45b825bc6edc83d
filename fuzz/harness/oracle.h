/*
 * What the harness computes beside the library to check it or to prepare its input: records
 * as words, the published XXTEA, the little-endian words of a block, the reading of an input and
 * the turns of the hold driver. None of it is a path of an input through the library, so it is
 * kept out of the fuzzer's coverage and comparison tracing and out of the sanitizers' checks
 * (BRIX_FUZZ_ORACLE): the fuzzer would trace its loops thousands of times per input,
 * AddressSanitizer would poison and unpoison its small fixed arrays at every call, and
 * UndefinedBehaviorSanitizer would test every index into them, for nothing that concerns the
 * library. The library functions it calls keep all of their instrumentation.
 *
 * Threads: the functions declared here are pure.
 */
#ifndef BRIX_FUZZ_ORACLE_H
#define BRIX_FUZZ_ORACLE_H

#include <cstdint>
#include <cstring>

#include "brix/BrixCore.h"
#include "store/pose_fields.h"

#if defined(__clang__)
#define BRIX_FUZZ_ORACLE __attribute__((no_sanitize("coverage", "address", "undefined")))
#else
#define BRIX_FUZZ_ORACLE
#endif

namespace brixfuzz {

// The bit pattern of a float: "zero" then means +0.0, "same" the same bits.
BRIX_FUZZ_ORACLE inline uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
// A pose as words: its thirteen floats as bit patterns, in the record's order, then the status
// and the connected flag.
enum { POSE_FLOATS = POSE_FLOAT_FIELDS, POSE_WORDS = POSE_FLOAT_FIELDS + 2 };
void poseWords(const TrackedDevicePose& p, uint32_t (&w)[POSE_WORDS]);

uint32_t readLittle(const uint8_t* p);
void writeLittle(uint8_t* p, uint32_t v);
// Published XXTEA encryption of n words with a given number of passes.
void referenceEncrypt(uint32_t* v, uint32_t n, uint32_t passes, uint32_t delta, const uint32_t* k);

}  // namespace brixfuzz

#endif
