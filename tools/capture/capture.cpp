/*
 * Turns the bytes of a capture into records, and records into bytes, around one set of field
 * offsets that both directions share. The reader checks the header field by field, then walks the
 * records by their own lengths, and each refusal leaves through one helper that fills the caller's
 * error. The writer goes from open or start through appends to close; its failed flag, once set,
 * stays set until the next open or start.
 */
#include "capture/capture.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/le_bytes.h"

extern "C" const uint8_t CAPTURE_MAGIC[CAPTURE_MAGIC_SIZE] = {'B', 'R', 'I', 'X', 'C', 'A', 'P', 0};

namespace {

// Header fields.
constexpr size_t kVersionOffset = 8;
constexpr size_t kReservedOffset = 10;
constexpr size_t kFlagsOffset = 12;
constexpr size_t kStartOffset = 16;
// Record fields, from the start of the record.
constexpr size_t kTimestampOffset = 0;
constexpr size_t kA5LengthOffset = 8;
constexpr size_t kA6LengthOffset = 10;

// Returns the status it was given, so a caller records and returns a fault in one statement. The
// attribute's 5 and 6 are the positions of the format and its first argument and must move with
// the parameters.
__attribute__((format(printf, 5, 6))) CaptureStatus fail(CaptureError* error, CaptureStatus status,
                                                         uint64_t offset, uint64_t recordIndex,
                                                         const char* format, ...) {
    if (error != nullptr) {
        error->status = status;
        error->offset = offset;
        error->recordIndex = recordIndex;
        va_list args;
        va_start(args, format);
        std::vsnprintf(error->message, sizeof error->message, format, args);
        va_end(args);
    }
    return status;
}

}  // namespace

extern "C" {

CaptureStatus captureParse(const uint8_t* data, size_t size, CaptureHeader* header,
                           CaptureVisitor visit, void* context, CaptureError* error) {
    // Zeroed first, so a parse that ends well leaves CAPTURE_OK and an empty message.
    if (error != nullptr) std::memset(error, 0, sizeof *error);
    if (data == nullptr) size = 0;
    // The checks below read fixed offsets up to byte 23 without looking at size again, so this one
    // has to come first. Null data end here too, as size 0.
    if (size < CAPTURE_HEADER_SIZE) {
        return fail(error, CAPTURE_TRUNCATED_HEADER, 0, 0,
                    "truncated capture at offset 0: the header needs %d bytes, the data hold %zu",
                    CAPTURE_HEADER_SIZE, size);
    }
    if (std::memcmp(data, CAPTURE_MAGIC, CAPTURE_MAGIC_SIZE) != 0) {
        return fail(error, CAPTURE_BAD_MAGIC, 0, 0,
                    "not a capture: bad magic at offset 0 (bytes %02x %02x %02x %02x %02x %02x "
                    "%02x %02x, expected \"BRIXCAP\" and a zero byte)",
                    data[0], data[1], data[2], data[3], data[4], data[5], data[6], data[7]);
    }
    const uint16_t version = leGet16(data + kVersionOffset);
    if (version != CAPTURE_VERSION) {
        return fail(error, CAPTURE_BAD_VERSION, kVersionOffset, 0,
                    "unsupported capture version %u at offset %zu (this reader knows version %d)",
                    version, kVersionOffset, CAPTURE_VERSION);
    }
    if (leGet16(data + kReservedOffset) != 0) {
        return fail(error, CAPTURE_BAD_RESERVED, kReservedOffset, 0,
                    "reserved header field at offset %zu is %u, not 0", kReservedOffset,
                    leGet16(data + kReservedOffset));
    }
    if (leGet32(data + kFlagsOffset) != 0) {
        return fail(error, CAPTURE_BAD_RESERVED, kFlagsOffset, 0,
                    "reserved header flags at offset %zu are 0x%08x, not 0", kFlagsOffset,
                    leGet32(data + kFlagsOffset));
    }
    // Filled only after the whole header passed, yet before any record is read, so a capture cut
    // short inside a record still delivers it; captureStreamFeed relies on that.
    if (header != nullptr) {
        header->version = version;
        header->startMicros = leGet64(data + kStartOffset);
    }

    size_t offset = CAPTURE_HEADER_SIZE;
    uint64_t index = 0;
    // offset never passes size, so the subtraction cannot wrap. Data that end right after the
    // header are a valid capture of no records.
    while (offset < size) {
        const size_t left = size - offset;
        if (left < CAPTURE_RECORD_HEADER_SIZE) {
            return fail(error, CAPTURE_TRUNCATED_RECORD, offset, index,
                        "truncated record %" PRIu64
                        " at offset %zu: its fixed part needs %d "
                        "bytes, %zu left",
                        index, offset, CAPTURE_RECORD_HEADER_SIZE, left);
        }
        const uint8_t* r = data + offset;
        CaptureRecord record;
        record.index = index;
        record.offset = offset;
        record.timestampMicros = leGet64(r + kTimestampOffset);
        record.a5Length = leGet16(r + kA5LengthOffset);
        record.a6Length = leGet16(r + kA6LengthOffset);
        // Both lengths are at most 65535, so the sum cannot overflow.
        const size_t payload = static_cast<size_t>(record.a5Length) + record.a6Length;
        // left is at least 12 here, so this cannot wrap. With 41 bytes and a first record of
        // lengths 3 and 2, left is 17 and 5 bytes remain for a payload of 5: it fits, and the next
        // offset is 41. With 40 bytes only 4 remain, a fault at offset 24, record 0.
        if (left - CAPTURE_RECORD_HEADER_SIZE < payload) {
            return fail(error, CAPTURE_TRUNCATED_RECORD, offset, index,
                        "truncated record %" PRIu64
                        " at offset %zu: its reports need %zu bytes "
                        "after offset %zu, %zu left",
                        index, offset, payload, offset + CAPTURE_RECORD_HEADER_SIZE,
                        left - CAPTURE_RECORD_HEADER_SIZE);
        }
        // A report of length 0 gets a non-null pointer too, so a visitor must go by the length.
        record.a5 = r + CAPTURE_RECORD_HEADER_SIZE;
        record.a6 = record.a5 + record.a5Length;
        if (visit != nullptr && visit(&record, context) == 0) return CAPTURE_OK;
        offset += CAPTURE_RECORD_HEADER_SIZE + payload;
        ++index;
    }
    if (error != nullptr) error->recordIndex = index;
    return CAPTURE_OK;
}

// Reads the fixed part unchecked, so the caller must hold all 12 bytes. Lengths 20 and 30 give 12
// + 20 + 30 = 62.
size_t captureRecordSize(const uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE]) {
    return CAPTURE_RECORD_HEADER_SIZE + static_cast<size_t>(leGet16(fixed + kA5LengthOffset)) +
           leGet16(fixed + kA6LengthOffset);
}

void captureEncodeHeader(uint8_t out[CAPTURE_HEADER_SIZE], uint64_t startMicros) {
    // The zeroing also sets the reserved field and the flags, which captureParse refuses unless
    // they are 0.
    std::memset(out, 0, CAPTURE_HEADER_SIZE);
    std::memcpy(out, CAPTURE_MAGIC, CAPTURE_MAGIC_SIZE);
    lePut16(out + kVersionOffset, CAPTURE_VERSION);
    lePut64(out + kStartOffset, startMicros);
}

void captureEncodeRecordHeader(uint8_t out[CAPTURE_RECORD_HEADER_SIZE], uint64_t timestampMicros,
                               uint16_t a5Length, uint16_t a6Length) {
    lePut64(out + kTimestampOffset, timestampMicros);
    lePut16(out + kA5LengthOffset, a5Length);
    lePut16(out + kA6LengthOffset, a6Length);
}

int32_t captureWriterOpen(CaptureWriter* writer, const char* path, uint64_t startMicros) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        writer->file = nullptr;
        writer->records = 0;
        writer->failed = 1;
        writer->keepsFile = 0;
        return 0;
    }
    const int32_t started = captureWriterStart(writer, file, startMicros);
    // Must follow captureWriterStart, which marks the file as the caller's; otherwise the close
    // would only flush it. When just the header write failed the file is still open, and
    // captureWriterClose has to be called to release it.
    writer->keepsFile = 0;
    return started;
}

int32_t captureWriterStart(CaptureWriter* writer, FILE* file, uint64_t startMicros) {
    writer->records = 0;
    writer->failed = 0;
    writer->keepsFile = 1;
    writer->file = file;
    uint8_t header[CAPTURE_HEADER_SIZE];
    captureEncodeHeader(header, startMicros);
    if (std::fwrite(header, 1, sizeof header, writer->file) != sizeof header) writer->failed = 1;
    return writer->failed ? 0 : 1;
}

int32_t captureWriterAppend(CaptureWriter* writer, uint64_t timestampMicros, const uint8_t* a5,
                            size_t a5Length, const uint8_t* a6, size_t a6Length) {
    if (writer->file == nullptr || writer->failed) return 0;
    if (a5 == nullptr) a5Length = 0;
    if (a6 == nullptr) a6Length = 0;
    // Refused before anything is written and without setting failed, so the next append still
    // works. The check must precede the casts: 65536 would become length 0.
    if (a5Length > CAPTURE_MAX_REPORT_LENGTH || a6Length > CAPTURE_MAX_REPORT_LENGTH) return 0;
    uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE];
    captureEncodeRecordHeader(fixed, timestampMicros, static_cast<uint16_t>(a5Length),
                              static_cast<uint16_t>(a6Length));
    // A failure may leave part of a record in the file; failed then keeps later appends from
    // writing after it.
    if (std::fwrite(fixed, 1, sizeof fixed, writer->file) != sizeof fixed ||
        (a5Length > 0 && std::fwrite(a5, 1, a5Length, writer->file) != a5Length) ||
        (a6Length > 0 && std::fwrite(a6, 1, a6Length, writer->file) != a6Length)) {
        writer->failed = 1;
        return 0;
    }
    ++writer->records;
    return 1;
}

int32_t captureWriterClose(CaptureWriter* writer) {
    if (writer->file == nullptr) return 0;
    // stdio buffers its output, so a failed write may show only at this flush or at the close.
    if (std::fflush(writer->file) != 0 || std::ferror(writer->file)) writer->failed = 1;
    if (!writer->keepsFile && std::fclose(writer->file) != 0) writer->failed = 1;
    writer->file = nullptr;
    return writer->failed ? 0 : 1;
}

}  // extern "C"
