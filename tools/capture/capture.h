/*
 * Captures of the report stream (docs/capture-format.md): a 24-byte header, then one record per
 * report pair as the host handed it to the library, still enciphered, with a microsecond
 * timestamp. Little-endian throughout.
 *
 * captureParse is the one reader: a plain function over a byte buffer, which checks every length
 * against what is left before it reads, hands each complete record to a visitor and describes
 * the first fault with its offset. The writer appends records to a file through stdio.
 *
 * Stateless apart from the writer's own record; a writer belongs to one thread at a time.
 */
#ifndef BRIX_TOOLS_CAPTURE_H
#define BRIX_TOOLS_CAPTURE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CAPTURE_HEADER_SIZE = 24,
    CAPTURE_RECORD_HEADER_SIZE = 12,
    CAPTURE_VERSION = 1,
    CAPTURE_MAGIC_SIZE = 8,
    CAPTURE_MAX_REPORT_LENGTH = 65535
};

/* "BRIXCAP" and a zero byte. */
extern const uint8_t CAPTURE_MAGIC[CAPTURE_MAGIC_SIZE];

typedef enum CaptureStatus {
    CAPTURE_OK = 0,
    CAPTURE_TRUNCATED_HEADER = 1, /* fewer than 24 bytes */
    CAPTURE_BAD_MAGIC = 2,
    CAPTURE_BAD_VERSION = 3,
    CAPTURE_BAD_RESERVED = 4,    /* a reserved header field is not zero */
    CAPTURE_TRUNCATED_RECORD = 5 /* the data end inside a record */
} CaptureStatus;

typedef struct CaptureHeader {
    uint16_t version;
    uint64_t startMicros; /* the recorder's wall clock when it began, microseconds */
} CaptureHeader;

/* One record; the report pointers point into the parsed buffer. A report the host handed in as
 * null is recorded with length 0. */
typedef struct CaptureRecord {
    uint64_t index;           /* 0 for the first record */
    uint64_t offset;          /* of the record's first byte in the capture */
    uint64_t timestampMicros; /* wall clock when the pair was handed in, microseconds */
    const uint8_t* a5;
    uint16_t a5Length;
    const uint8_t* a6;
    uint16_t a6Length;
} CaptureRecord;

typedef struct CaptureError {
    CaptureStatus status;
    uint64_t offset;      /* where the fault lies (start of the bad field or record) */
    uint64_t recordIndex; /* records complete before it */
    char message[200];    /* one line naming the fault and its offset */
} CaptureError;

/* Return nonzero to go on, 0 to stop (captureParse then returns CAPTURE_OK). */
typedef int32_t (*CaptureVisitor)(const CaptureRecord* record, void* context);

/* Parses a whole capture held in memory. Every complete record before the first fault is
 * handed to `visit` (may be null), in order. `header` and `error` may be null. Returns
 * CAPTURE_OK, or the first fault, which `error` then describes. */
CaptureStatus captureParse(const uint8_t* data, size_t size, CaptureHeader* header,
                           CaptureVisitor visit, void* context, CaptureError* error);

/* The whole size of a record, fixed part and reports, read from its fixed part. */
size_t captureRecordSize(const uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE]);

/* The byte images of a header and of a record's fixed part. */
void captureEncodeHeader(uint8_t out[CAPTURE_HEADER_SIZE], uint64_t startMicros);
void captureEncodeRecordHeader(uint8_t out[CAPTURE_RECORD_HEADER_SIZE], uint64_t timestampMicros,
                               uint16_t a5Length, uint16_t a6Length);

/* A capture being written to a file. */
typedef struct CaptureWriter {
    FILE* file;
    uint64_t records;
    int32_t failed;    /* a write failed; later appends do nothing */
    int32_t keepsFile; /* the caller's file (captureWriterStart): flushed, not closed */
} CaptureWriter;

/* Creates (or replaces) the file and writes the header. Returns 0 on failure (errno set). */
int32_t captureWriterOpen(CaptureWriter* writer, const char* path, uint64_t startMicros);
/* The same on a file the caller opened and keeps (the tools' output guard, common/outputs.h):
 * captureWriterClose then flushes it and leaves it open. */
int32_t captureWriterStart(CaptureWriter* writer, FILE* file, uint64_t startMicros);
/* Appends one record. Returns 0 on failure or for a report longer than 65535 bytes. */
int32_t captureWriterAppend(CaptureWriter* writer, uint64_t timestampMicros, const uint8_t* a5,
                            size_t a5Length, const uint8_t* a6, size_t a6Length);
/* Flushes and closes (or only flushes). Returns 0 when anything written since the open failed. */
int32_t captureWriterClose(CaptureWriter* writer);

#ifdef __cplusplus
}
#endif

#endif
