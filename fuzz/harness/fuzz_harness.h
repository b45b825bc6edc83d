/*
 * One input of each fuzz target, as a plain function: the libFuzzer entry points, the replay
 * of kept inputs in the native tests and the replay tool all run exactly this code.
 *
 * Each function returns nullptr when the input ran and every checked property held, or a fixed
 * text naming the property that broke. Memory and undefined-behaviour faults are left to the
 * sanitizers of the build.
 *
 * Threads: the caller's thread only. The intake harness drives the library's static state (the
 * intake, the store, the connected flag, the channel key, the wall clock seam), so inputs run
 * one after another, never at once.
 */
#ifndef BRIX_FUZZ_HARNESS_H
#define BRIX_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace brixfuzz {

// Intake input: a run of frame records, each
//   [flags][channel key: 2 bytes, high first][clock advance: 3 bytes, µs, high first]
//   [A5 length][A5 bytes][A6 length][A6 bytes]
// The advance moves the wall clock and the monotonic clock, whose reading at SendReportPair is
// the frame's arrival, together. A record cut short by the end of the input still runs with
// what it has. Flags:
enum IntakeFlags : uint8_t {
    INTAKE_ENCIPHER = 0x01,       // encipher reports of 61+ bytes with the library's key
    INTAKE_CONNECTED = 0x02,      // connected flag 1 (else 0) before the frame's queries
    INTAKE_FIX_MARKERS = 0x04,    // set both markers and make A6 byte 21 one of 2, 3, 4
    INTAKE_CHANNEL = 0x08,        // channel key from the record (else 0, filter off)
    INTAKE_NULL_A5 = 0x10,        // hand in no A5 buffer at all
    INTAKE_NULL_A6 = 0x20,        // hand in no A6 buffer at all
    INTAKE_CONNECTED_ODD = 0x40,  // connected flag set to the channel field's value instead
    INTAKE_ASK_TIME = 0x80,       // clock input only: after the frame's queries, ask one
                                  // device's pose at a time (the sample clock at the input's end)
};
enum { INTAKE_RECORD_HEADER = 6, INTAKE_MAX_FRAMES = 32 };

// charToInt input: [width: 4 bytes, little-endian][offset selector][bytes...]
// Cipher input: [BLOCK_SIZE][S_LOOPTIME][DELTA: 4 bytes LE][key: 16 bytes][report: up to 64]
enum { CIPHER_SETTINGS_SIZE = 22 };

const char* runIntakeInput(const uint8_t* data, size_t size);
// Clock input: an intake input whose frames with INTAKE_ASK_TIME ask poses at times, and so fit
// the sample clock, as an app's queries do. Apart from the asks it runs as the intake input.
// Kept apart from the intake target: an input that locks the clock holds twenty or more decoded
// frames, and the intake target's fuzzer, drawn to them by the fit's coverage, ran a third
// slower.
const char* runClockInput(const uint8_t* data, size_t size);
const char* runCharToIntInput(const uint8_t* data, size_t size);
const char* runCipherInput(const uint8_t* data, size_t size);
// Capture input: any bytes, parsed as a whole capture file.
const char* runCaptureInput(const uint8_t* data, size_t size);

// The time queries of the clock inputs so far (INTAKE_ASK_TIME): how many were asked and a
// digest of every answer, bit for bit. Kept, not asked again, so that a replay that prints
// them fits the sample clock at the same moments as the fuzzer.
struct TimeAnswers {
    uint64_t asked;
    uint64_t digest;
};
TimeAnswers timeAnswers();

// Every published and gated record, field by field with floats as bit patterns: a text that
// must come out byte for byte the same on every architecture for the same inputs.
std::string describeStore();

}  // namespace brixfuzz

#endif
