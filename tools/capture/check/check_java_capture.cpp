// Reads the capture that WriteCheckCapture (the Java recorder) wrote and checks every byte of
// it with the native reader. Exit status 0 when it matches, 1 with a message when not.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_file.h"

namespace {

// Mismatches are counted instead of ending the run, so one run reports several of them; main turns
// the count into the exit status.
int failures = 0;

void check(bool condition, const std::string& what) {
    if (!condition) {
        std::fprintf(stderr, "check_java_capture: %s\n", what.c_str());
        ++failures;
    }
}

// The report expected for record k, its bytes wrapping modulo 256: for k = 0 it starts 0xA5, 0xA8,
// 0xAB, and byte 31 is 165 + 93 = 258, stored as 0x02.
std::vector<uint8_t> a5(int k) {
    std::vector<uint8_t> bytes(64);
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(0xA5 + k + 3 * i);
    return bytes;
}

// Differs from a5 in start and step, so swapped reports would show; for k = 1 it starts 0xAD,
// 0xB2.
std::vector<uint8_t> a6(int k) {
    std::vector<uint8_t> bytes(64);
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(0xA6 + 7 * k + 5 * i);
    return bytes;
}

// The length is compared first, so std::equal never reads past a shorter report.
bool same(const uint8_t* data, uint16_t length, const std::vector<uint8_t>& expected) {
    return length == expected.size() && std::equal(expected.begin(), expected.end(), data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_java_capture CAPTURE\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!captureLoadFile(argv[1], &bytes, &error)) {
        std::fprintf(stderr, "check_java_capture: %s\n", error.c_str());
        return 1;
    }
    CaptureHeader header{};
    CaptureError fault{};
    std::vector<CaptureRecord> records;
    // Also catches a file that is no capture, for which captureLoadFile succeeds with just the
    // head.
    if (captureCollect(bytes, &header, &records, &fault) != CAPTURE_OK) {
        std::fprintf(stderr, "check_java_capture: %s\n", fault.message);
        return 1;
    }
    check(header.version == CAPTURE_VERSION, "version");
    // Stamped with the clock when the file was opened: some time after 2017.
    check(header.startMicros > UINT64_C(1500000000000000), "start time from the wall clock");
    check(records.size() == 6, "6 records, found " + std::to_string(records.size()));
    // The checks below index records 0 to 5, so any other count has to stop here.
    if (records.size() != 6) return 1;
    for (int k = 0; k < 4; ++k) {
        const CaptureRecord& r = records[k];
        // Steps of 16667 microseconds: record 3 is expected at 1050001.
        check(r.timestampMicros == 1000000u + 16667u * k,
              "timestamp of record " + std::to_string(k));
        check(same(r.a5, r.a5Length, a5(k)), "A5 report of record " + std::to_string(k));
        check(same(r.a6, r.a6Length, a6(k)), "A6 report of record " + std::to_string(k));
    }
    check(records[4].timestampMicros == 2000000u, "timestamp of record 4");
    check(records[4].a5Length == 0, "a null array is recorded empty");
    check(same(records[4].a6, records[4].a6Length, std::vector<uint8_t>(63, 0x11)),
          "a 63-byte report is recorded whole");
    // This stamp comes from the clock and has no fixed value, so it can only be compared with the
    // header's start time.
    check(records[5].timestampMicros >= header.startMicros, "clock stamp after the start");
    check(same(records[5].a5, records[5].a5Length, a5(0)) &&
              same(records[5].a6, records[5].a6Length, a6(0)),
          "reports of record 5");
    return failures == 0 ? 0 : 1;
}
