// The capture reader over any bytes: every record it hands out lies inside the buffer, in order
// and back to back; a clean parse re-encodes to exactly the input; a fault is described within
// the buffer; a visitor that stops early stops the parse; the same bytes fed as a stream in
// pieces give the same records and the same verdict.
#include <cstring>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_stream.h"
#include "harness/fuzz_harness.h"

namespace brixfuzz {
namespace {

struct Walk {
    const uint8_t* data;
    size_t size;
    uint64_t records;
    uint64_t nextOffset;
    std::vector<uint8_t> reencoded;
    const char* fault;
    uint64_t stopAfter;  // 0: never stop
};

int32_t visitRecord(const CaptureRecord* record, void* context) {
    Walk& walk = *static_cast<Walk*>(context);
    const uint8_t* end = walk.data + walk.size;
    if (record->index != walk.records) walk.fault = "record index out of order";
    if (record->offset != walk.nextOffset) walk.fault = "records not back to back";
    if (record->a5 != walk.data + record->offset + CAPTURE_RECORD_HEADER_SIZE ||
        record->a6 != record->a5 + record->a5Length || record->a6 > end ||
        static_cast<size_t>(end - record->a6) < record->a6Length) {
        walk.fault = "record reports outside the buffer";
        return 0;
    }
    uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE];
    captureEncodeRecordHeader(fixed, record->timestampMicros, record->a5Length, record->a6Length);
    walk.reencoded.insert(walk.reencoded.end(), fixed, fixed + sizeof fixed);
    walk.reencoded.insert(walk.reencoded.end(), record->a5, record->a5 + record->a5Length);
    walk.reencoded.insert(walk.reencoded.end(), record->a6, record->a6 + record->a6Length);
    walk.nextOffset += CAPTURE_RECORD_HEADER_SIZE + record->a5Length + record->a6Length;
    ++walk.records;
    return walk.stopAfter != 0 && walk.records == walk.stopAfter ? 0 : 1;
}

struct StreamWalk {
    const uint8_t* data;
    size_t size;
    uint64_t records;
    const char* fault;
};

// A streamed record holds the input's bytes at its offset.
int32_t visitStreamed(const CaptureRecord* record, void* context) {
    StreamWalk& walk = *static_cast<StreamWalk*>(context);
    const size_t length = static_cast<size_t>(record->a5Length) + record->a6Length;
    const uint8_t* at = walk.data + record->offset + CAPTURE_RECORD_HEADER_SIZE;
    if (record->index != walk.records) walk.fault = "streamed record index out of order";
    if (record->offset + CAPTURE_RECORD_HEADER_SIZE + length > walk.size ||
        std::memcmp(at, record->a5, record->a5Length) != 0 ||
        std::memcmp(at + record->a5Length, record->a6, record->a6Length) != 0) {
        walk.fault = "a streamed record differs from the input at its offset";
    }
    ++walk.records;
    return 1;
}

// Feeds the input in pieces of 1 to 300 bytes, sized by the input's own bytes.
const char* streamInPieces(const uint8_t* data, size_t size, uint64_t records,
                           CaptureStatus status) {
    CaptureStream stream;
    StreamWalk walk{data, size, 0, nullptr};
    size_t at = 0;
    size_t piece = 1;
    while (at < size) {
        const size_t n = piece < size - at ? piece : size - at;
        captureStreamFeed(&stream, data + at, n, &visitStreamed, &walk);
        at += n;
        if (stream.pending.size() >
            CAPTURE_HEADER_SIZE + CAPTURE_RECORD_HEADER_SIZE + 2 * CAPTURE_MAX_REPORT_LENGTH) {
            return "the stream holds more than one record";
        }
        piece = 1 + (data[at - 1] * 31u) % 300;
    }
    CaptureError error;
    const CaptureStatus ended = captureStreamEnd(stream, &error);
    if (walk.fault != nullptr) return walk.fault;
    if (walk.records != records) return "the stream handed on another number of records";
    if (ended != status) return "the stream's verdict differs from the reader's";
    if (ended != CAPTURE_OK && (error.message[0] == '\0' || error.offset > size)) {
        return "the stream's fault is not described within the input";
    }
    return nullptr;
}

}  // namespace

const char* runCaptureInput(const uint8_t* input, size_t size) {
    // An exact-size heap copy: a read past the capture's end is caught by the sanitizer.
    const std::vector<uint8_t> bytes(input, input + size);
    const uint8_t* data = bytes.empty() ? nullptr : bytes.data();

    Walk walk{data, size, 0, CAPTURE_HEADER_SIZE, {}, nullptr, 0};
    CaptureHeader header{};
    CaptureError error;
    const CaptureStatus status = captureParse(data, size, &header, &visitRecord, &walk, &error);
    if (walk.fault != nullptr) return walk.fault;
    if (status < CAPTURE_OK || status > CAPTURE_TRUNCATED_RECORD) return "unknown status";
    if (std::memchr(error.message, 0, sizeof error.message) == nullptr) {
        return "error message not terminated";
    }
    if (status == CAPTURE_OK) {
        if (walk.nextOffset != size) return "clean parse left bytes unread";
        uint8_t fixed[CAPTURE_HEADER_SIZE];
        captureEncodeHeader(fixed, header.startMicros);
        walk.reencoded.insert(walk.reencoded.begin(), fixed, fixed + sizeof fixed);
        if (walk.reencoded.size() != size || std::memcmp(walk.reencoded.data(), data, size) != 0) {
            return "clean parse does not re-encode to the input";
        }
    } else {
        if (error.status != status) return "error status differs from the result";
        if (error.offset > size) return "error offset past the end";
        if (error.recordIndex != walk.records) return "error record index differs";
        if (error.message[0] == '\0') return "fault without a message";
    }

    // Stopping after the first record ends the parse there, and cleanly.
    if (walk.records > 1) {
        Walk first{data, size, 0, CAPTURE_HEADER_SIZE, {}, nullptr, 1};
        if (captureParse(data, size, nullptr, &visitRecord, &first, nullptr) != CAPTURE_OK ||
            first.records != 1) {
            return "a visitor that stops did not stop the parse";
        }
    }
    // Without a visitor, header or error record the result is the same.
    if (captureParse(data, size, nullptr, nullptr, nullptr, nullptr) != status) {
        return "result depends on the optional arguments";
    }
    return streamInPieces(data, size, walk.records, status);
}

}  // namespace brixfuzz
