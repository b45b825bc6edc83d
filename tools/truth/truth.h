/*
 * Truth files (docs/truth-format.md): the true pose of every device at regular steps, in the
 * published frame and the capture's time base, and each capture record's arrival and sample
 * times. Written by brix-simulate beside its capture, read by whatever measures a pose query
 * against it (tools/truth/compare.h) and by the viewer.
 *
 * truthParse checks the whole buffer before it hands anything out (sizes, counts, step times,
 * finite values) and keeps pointers into it; the accessors then read without further checks.
 * The writer streams to a file and checks the counts it was opened with. Stateless apart from a
 * writer's own record, which belongs to one thread at a time.
 */
#ifndef BRIX_TOOLS_TRUTH_H
#define BRIX_TOOLS_TRUTH_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "brix/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TRUTH_VERSION = 1,
    TRUTH_DEVICES = 4, /* head, left, right, base station: the DeviceType order */
    TRUTH_HEADER_SIZE = 64,
    TRUTH_DEVICE_SIZE = 32,
    TRUTH_STEP_SIZE = 8 + TRUTH_DEVICES * TRUTH_DEVICE_SIZE,
    TRUTH_RECORD_SIZE = 24,
    TRUTH_MAGIC_SIZE = 8,
    TRUTH_SCENARIO_SIZE = 16,
    TRUTH_MAX_STEP_MICROS = 1000000,
    TRUTH_FLAG_TRACKED = 1,  /* device flags */
    TRUTH_RECORD_DECODED = 1 /* record flags */
};

#define TRUTH_MAX_FILE_BYTES (UINT64_C(1) << 30)

/* "BRIXTRU" and a zero byte. */
extern const uint8_t TRUTH_MAGIC[TRUTH_MAGIC_SIZE];

typedef enum TruthStatus {
    TRUTH_OK = 0,
    TRUTH_BAD_MAGIC = 1, /* also: fewer bytes than a header */
    TRUTH_BAD_VERSION = 2,
    TRUTH_BAD_DEVICES = 3,
    TRUTH_BAD_STEP = 4,
    TRUTH_BAD_SIZE = 5,  /* no steps, or the size disagrees with the counts, or above the limit */
    TRUTH_BAD_TIME = 6,  /* a step's time is not on the grid */
    TRUTH_BAD_VALUE = 7, /* a value that is not finite, a flag or reserved bit set */
    TRUTH_BAD_NAME = 8   /* a scenario name that is not printable ASCII padded with zeros */
} TruthStatus;

typedef struct TruthHeader {
    uint16_t version;
    uint32_t stepMicros;
    int64_t firstMicros; /* time of step 0, microseconds since the epoch */
    uint32_t stepCount;
    uint32_t recordCount;
    BrixVector3 hmdTrackingCenter; /* metres, head frame: the centre the head's truth assumes */
    int32_t hmdType;               /* setHmdType giving that centre, -1: none set */
    char scenario[TRUTH_SCENARIO_SIZE + 1];
} TruthHeader;

/* A device's true pose as published; rot x, y, z, w. */
typedef struct TruthPose {
    BrixVector3 pos;
    BrixQuatXYZW rot;
    uint8_t tracked;
} TruthPose;

typedef struct TruthRecord {
    int64_t arrivalMicros; /* the capture record's timestamp */
    int64_t sampleMicros;  /* when the kit measured the state the record carries */
    uint32_t flags;        /* TRUTH_RECORD_DECODED */
} TruthRecord;

/* A parsed file: the header and pointers into the caller's buffer, which must outlive it. */
typedef struct TruthView {
    TruthHeader header;
    const uint8_t* steps;
    const uint8_t* records;
} TruthView;

typedef struct TruthError {
    TruthStatus status;
    uint64_t offset;
    char message[128];
} TruthError;

/* The size of the file a header promises (its first TRUTH_HEADER_SIZE bytes), or 0 when they
 * are no truth file's header or promise more than TRUTH_MAX_FILE_BYTES: checked before a file
 * is read whole, so that a device or a stream of something else is refused at once. */
uint64_t truthHeaderFileBytes(const uint8_t* data, size_t size);

/* Checks the whole buffer and fills `view`; `error` (may be null) names the first fault. */
TruthStatus truthParse(const uint8_t* data, size_t size, TruthView* view, TruthError* error);

/* Step `index` (below stepCount) of a parsed file: its time and the four poses. */
int64_t truthStep(const TruthView* view, uint32_t index, TruthPose poses[TRUTH_DEVICES]);

/* Record `index` (below recordCount). */
TruthRecord truthRecord(const TruthView* view, uint32_t index);

/* The pose of `device` (0..3) at any time within the steps: positions interpolated linearly,
 * orientations spherically, tracked only when both neighbouring steps are. Returns 0 (and
 * leaves `pose`) for a time outside the steps or a device out of range. */
int32_t truthPoseAt(const TruthView* view, int32_t device, int64_t micros, TruthPose* pose);

/* Streaming writer: the header's counts are promised up front and checked at the end. */
typedef struct TruthWriter {
    FILE* file;
    TruthHeader header;
    uint32_t stepsWritten;
    uint32_t recordsWritten;
    int32_t failed;
    int32_t keepsFile; /* the caller's file (truthWriterStart): flushed, not closed */
} TruthWriter;

/* Opens `path` and writes the header (version, magic and sizes filled in). */
int32_t truthWriterOpen(TruthWriter* writer, const char* path, const TruthHeader* header);
/* The same on a file the caller opened and keeps (the tools' output guard): truthWriterClose
 * then flushes it and leaves it open. */
int32_t truthWriterStart(TruthWriter* writer, FILE* file, const TruthHeader* header);
/* Step k must be written at firstMicros + k * stepMicros, all steps before any record. */
void truthWriterStep(TruthWriter* writer, const TruthPose poses[TRUTH_DEVICES]);
void truthWriterRecord(TruthWriter* writer, const TruthRecord* record);
/* Closes (or flushes) the file; returns 1 when every write succeeded and the counts were met. */
int32_t truthWriterClose(TruthWriter* writer);

/* Bytes of a file with these counts (to check the size limit before writing). */
uint64_t truthFileBytes(uint32_t stepCount, uint32_t recordCount);

#ifdef __cplusplus
}
#endif

#endif
