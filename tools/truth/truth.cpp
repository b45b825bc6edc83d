/*
 * Reads, checks, samples and writes a binary file of device poses laid out as a 64-byte header,
 * then steps of one fixed size, then records of another, so a step or record is found by
 * multiplying its index. truthParse proves the layout once and leaves pointers into the caller's
 * buffer in the view; truthStep, truthRecord and truthPoseAt decode from that buffer on each call.
 * Writing runs the other way: open or start, the promised steps, the promised records, close. A
 * write that fails or comes out of order is latched in the writer's `failed` and reported by
 * truthWriterClose.
 */
#include "truth/truth.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/le_bytes.h"
#include "predict/pose_at_time.h"

extern "C" const uint8_t TRUTH_MAGIC[TRUTH_MAGIC_SIZE] = {'B', 'R', 'I', 'X', 'T', 'R', 'U', 0};

namespace {

// The copy through memcpy reinterprets the bits without breaking aliasing rules, and reading by
// bytes means p needs no alignment.
float getFloat(const uint8_t* p) {
    const uint32_t bits = leGet32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void putFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    lePut32(p, bits);
}

// Hands the status back so that a check can end with `return fail(...)`. A message too long for
// its buffer is cut and still terminated.
TruthStatus fail(TruthError* error, TruthStatus status, uint64_t offset, const char* format, ...) {
    if (error != nullptr) {
        error->status = status;
        error->offset = offset;
        va_list args;
        va_start(args, format);
        std::vsnprintf(error->message, sizeof error->message, format, args);
        va_end(args);
    }
    return status;
}

// The pose fields of one device: 7 floats, then the flags byte and three reserved bytes.
TruthPose readDevice(const uint8_t* p) {
    TruthPose pose;
    pose.pos = BrixVector3{getFloat(p), getFloat(p + 4), getFloat(p + 8)};
    pose.rot = BrixQuatXYZW{getFloat(p + 12), getFloat(p + 16), getFloat(p + 20), getFloat(p + 24)};
    pose.tracked = static_cast<uint8_t>(p[28] & TRUTH_FLAG_TRACKED);
    return pose;
}

// Looks at the raw bytes because readDevice drops what it does not know: the other flag bits and
// bytes 29 to 31. The quaternion's length is not checked, so four zeros pass.
bool deviceValid(const uint8_t* p) {
    for (int i = 0; i < 7; ++i) {
        if (!std::isfinite(getFloat(p + 4 * i))) return false;
    }
    return (p[28] & ~TRUTH_FLAG_TRACKED) == 0 && p[29] == 0 && p[30] == 0 && p[31] == 0;
}

void writeDevice(uint8_t* p, const TruthPose& pose) {
    const float v[7] = {pose.pos.x, pose.pos.y, pose.pos.z, pose.rot.x,
                        pose.rot.y, pose.rot.z, pose.rot.w};
    for (int i = 0; i < 7; ++i) putFloat(p + 4 * i, v[i]);
    // Whatever nonzero value `tracked` holds becomes the one flag bit, since deviceValid refuses a
    // byte with others set.
    p[28] = pose.tracked ? TRUTH_FLAG_TRACKED : 0;
    p[29] = p[30] = p[31] = 0;
}

float mix(float a, float b, double u) {
    return static_cast<float>(a + (static_cast<double>(b) - a) * u);
}

}  // namespace

extern "C" {

uint64_t truthFileBytes(uint32_t stepCount, uint32_t recordCount) {
    // The counts are widened before multiplying: a step is 8 + 4 * 32 = 136 bytes, so 40 million
    // steps already pass 2^32. Two steps and three records make 64 + 272 + 72 = 408 bytes.
    return TRUTH_HEADER_SIZE + static_cast<uint64_t>(stepCount) * TRUTH_STEP_SIZE +
           static_cast<uint64_t>(recordCount) * TRUTH_RECORD_SIZE;
}

// The size test stands first, so the short-circuit keeps a short buffer from being read. A nonzero
// result vouches for magic, version, device count and size limit; the step length and a step count
// of zero are left to truthParse.
uint64_t truthHeaderFileBytes(const uint8_t* data, size_t size) {
    if (size < TRUTH_HEADER_SIZE || std::memcmp(data, TRUTH_MAGIC, TRUTH_MAGIC_SIZE) != 0 ||
        leGet16(data + 8) != TRUTH_VERSION || leGet16(data + 10) != TRUTH_DEVICES) {
        return 0;
    }
    const uint64_t bytes = truthFileBytes(leGet32(data + 24), leGet32(data + 28));
    return bytes <= TRUTH_MAX_FILE_BYTES ? bytes : 0;
}

// Checks run from the front of the file, and later ones lean on earlier ones: the counts may steer
// the loops once they are shown to match the size. `view` is written at the very end, so a refused
// buffer leaves it untouched, and a null `view` makes this a pure check.
TruthStatus truthParse(const uint8_t* data, size_t size, TruthView* view, TruthError* error) {
    if (error != nullptr) {
        std::memset(error, 0, sizeof *error);
    }
    if (size < TRUTH_HEADER_SIZE || std::memcmp(data, TRUTH_MAGIC, TRUTH_MAGIC_SIZE) != 0) {
        return fail(error, TRUTH_BAD_MAGIC, 0, "not a truth file (no BRIXTRU header)");
    }
    TruthHeader h;
    std::memset(&h, 0, sizeof h);
    h.version = leGet16(data + 8);
    if (h.version != TRUTH_VERSION) {
        return fail(error, TRUTH_BAD_VERSION, 8, "version %u, this reader reads version %d",
                    h.version, TRUTH_VERSION);
    }
    const uint16_t devices = leGet16(data + 10);
    if (devices != TRUTH_DEVICES) {
        return fail(error, TRUTH_BAD_DEVICES, 10, "%u devices, expected %d", devices,
                    TRUTH_DEVICES);
    }
    h.stepMicros = leGet32(data + 12);
    // The lower bound matters beyond this function: truthPoseAt divides by stepMicros.
    if (h.stepMicros < 1 || h.stepMicros > TRUTH_MAX_STEP_MICROS) {
        return fail(error, TRUTH_BAD_STEP, 12, "step of %u us, not 1 to %d", h.stepMicros,
                    TRUTH_MAX_STEP_MICROS);
    }
    h.firstMicros = static_cast<int64_t>(leGet64(data + 16));
    h.stepCount = leGet32(data + 24);
    h.recordCount = leGet32(data + 28);
    const uint64_t expected = truthFileBytes(h.stepCount, h.recordCount);
    // Equality, not "at least": trailing bytes are refused too. This is what keeps the loops
    // below, and the accessors given an index in range, inside the buffer.
    if (h.stepCount == 0 || expected != size || size > TRUTH_MAX_FILE_BYTES) {
        return fail(error, TRUTH_BAD_SIZE, 24,
                    "%u steps and %u records make %llu bytes, the data hold %llu (limit %llu)",
                    h.stepCount, h.recordCount, static_cast<unsigned long long>(expected),
                    static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(TRUTH_MAX_FILE_BYTES));
    }
    h.hmdTrackingCenter =
        BrixVector3{getFloat(data + 32), getFloat(data + 36), getFloat(data + 40)};
    if (!std::isfinite(h.hmdTrackingCenter.x) || !std::isfinite(h.hmdTrackingCenter.y) ||
        !std::isfinite(h.hmdTrackingCenter.z)) {
        return fail(error, TRUTH_BAD_VALUE, 32, "head tracking centre is not finite");
    }
    h.hmdType = static_cast<int32_t>(leGet32(data + 44));
    // Once a zero is met the remaining bytes must be zero as well: 'a', 'b', 0, 'c' fails at i =
    // 3, offset 51. A name of 16 characters with no zero is valid, which is why `scenario` has one
    // byte more for the terminator.
    bool ended = false;
    for (int i = 0; i < TRUTH_SCENARIO_SIZE; ++i) {
        const uint8_t c = data[48 + i];
        if (c == 0) {
            ended = true;
        } else if (ended || c < 0x20 || c > 0x7E) {
            return fail(error, TRUTH_BAD_NAME, 48 + static_cast<uint64_t>(i),
                        "scenario name: byte 0x%02x", c);
        }
        h.scenario[i] = static_cast<char>(c);
    }
    h.scenario[TRUTH_SCENARIO_SIZE] = 0;
    // Within these bounds no step time (below 2^32 steps of at most 1 s) overflows.
    if (h.firstMicros > INT64_MAX / 2 || h.firstMicros < INT64_MIN / 2) {
        return fail(error, TRUTH_BAD_TIME, 16, "first step time out of range");
    }

    const uint8_t* steps = data + TRUTH_HEADER_SIZE;
    for (uint32_t k = 0; k < h.stepCount; ++k) {
        const uint8_t* s = steps + static_cast<uint64_t>(k) * TRUTH_STEP_SIZE;
        const uint64_t offset = static_cast<uint64_t>(s - data);
        // The stored time must equal the one computed from the index, so truthPoseAt can find a
        // step by division instead of a search. From 1000 with steps of 500, step 3 must say 2500.
        const int64_t want = h.firstMicros + static_cast<int64_t>(k) * h.stepMicros;
        if (static_cast<int64_t>(leGet64(s)) != want) {
            return fail(error, TRUTH_BAD_TIME, offset, "step %u is not at %lld us", k,
                        static_cast<long long>(want));
        }
        for (int d = 0; d < TRUTH_DEVICES; ++d) {
            if (!deviceValid(s + 8 + d * TRUTH_DEVICE_SIZE)) {
                return fail(error, TRUTH_BAD_VALUE, offset + 8 + d * TRUTH_DEVICE_SIZE,
                            "step %u, device %d: a value not finite or a reserved bit set", k, d);
            }
        }
    }
    const uint8_t* records = steps + static_cast<uint64_t>(h.stepCount) * TRUTH_STEP_SIZE;
    for (uint32_t i = 0; i < h.recordCount; ++i) {
        const uint8_t* r = records + static_cast<uint64_t>(i) * TRUTH_RECORD_SIZE;
        // The flags and the reserved word are checked; the record's two times are taken as they
        // stand, in whatever order or range.
        if ((leGet32(r + 16) & ~static_cast<uint32_t>(TRUTH_RECORD_DECODED)) != 0 ||
            leGet32(r + 20) != 0) {
            return fail(error, TRUTH_BAD_VALUE, static_cast<uint64_t>(r - data),
                        "record %u: a reserved bit set", i);
        }
    }
    if (view != nullptr) {
        view->header = h;
        view->steps = steps;
        view->records = records;
    }
    return TRUTH_OK;
}

// `index` is not checked here: it must be below stepCount, or the read leaves the steps.
int64_t truthStep(const TruthView* view, uint32_t index, TruthPose poses[TRUTH_DEVICES]) {
    const uint8_t* s = view->steps + static_cast<uint64_t>(index) * TRUTH_STEP_SIZE;
    for (int d = 0; d < TRUTH_DEVICES; ++d) poses[d] = readDevice(s + 8 + d * TRUTH_DEVICE_SIZE);
    return static_cast<int64_t>(leGet64(s));
}

TruthRecord truthRecord(const TruthView* view, uint32_t index) {
    const uint8_t* r = view->records + static_cast<uint64_t>(index) * TRUTH_RECORD_SIZE;
    TruthRecord record;
    record.arrivalMicros = static_cast<int64_t>(leGet64(r));
    record.sampleMicros = static_cast<int64_t>(leGet64(r + 8));
    record.flags = leGet32(r + 16);
    return record;
}

// Steps at 1000, 1500 and 2000 show the cases. For 1750, since = 750, k = 1 and rest = 250, so u =
// 0.5 between steps 1 and 2. For 2000, k = 2 and rest = 0: the last step itself. For 2001 there is
// no step 3 to lean on, and for 2500 k = 3 is past the end: both return 0.
int32_t truthPoseAt(const TruthView* view, int32_t device, int64_t micros, TruthPose* pose) {
    const TruthHeader& h = view->header;
    // Refusing times before the first step here is also what makes the unsigned difference below a
    // true distance.
    if (device < 0 || device >= TRUTH_DEVICES || micros < h.firstMicros) return 0;
    // In unsigned arithmetic: from a start far below zero to a time far above, the distance
    // overflows a signed one.
    const uint64_t since = static_cast<uint64_t>(micros) - static_cast<uint64_t>(h.firstMicros);
    const uint64_t k = since / h.stepMicros;
    if (k >= h.stepCount) return 0;
    const uint8_t* s = view->steps + k * TRUTH_STEP_SIZE + 8 + device * TRUTH_DEVICE_SIZE;
    const TruthPose a = readDevice(s);
    const uint64_t rest = since % h.stepMicros;
    // An exact hit returns the stored pose without needing a next step, so the last step can be
    // asked for.
    if (rest == 0) {
        *pose = a;
        return 1;
    }
    if (k + 1 >= h.stepCount) return 0;
    // One whole step further on lies the same device in the next step.
    const TruthPose b = readDevice(s + TRUTH_STEP_SIZE);
    const double u = static_cast<double>(rest) / h.stepMicros;
    pose->pos =
        BrixVector3{mix(a.pos.x, b.pos.x, u), mix(a.pos.y, b.pos.y, u), mix(a.pos.z, b.pos.z, u)};
    // The library's own slerp: the truth between steps is interpolated as a query would be.
    pose->rot = poseSlerp(a.rot, b.rot, u);
    pose->tracked = static_cast<uint8_t>(a.tracked && b.tracked);
    return 1;
}

int32_t truthWriterOpen(TruthWriter* writer, const char* path, const TruthHeader* header) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::memset(writer, 0, sizeof *writer);
        return 0;
    }
    // truthWriterStart clears the writer and marks the file as the caller's, so keepsFile has to
    // be reset after it. A failed header write still returns 1 here and shows at truthWriterClose.
    truthWriterStart(writer, file, header);
    writer->keepsFile = 0;
    return 1;
}

int32_t truthWriterStart(TruthWriter* writer, FILE* file, const TruthHeader* header) {
    std::memset(writer, 0, sizeof *writer);
    writer->header = *header;
    writer->file = file;
    writer->keepsFile = 1;
    uint8_t b[TRUTH_HEADER_SIZE];
    // The zeros left behind the name are the padding truthParse insists on.
    std::memset(b, 0, sizeof b);
    std::memcpy(b, TRUTH_MAGIC, TRUTH_MAGIC_SIZE);
    lePut16(b + 8, TRUTH_VERSION);
    lePut16(b + 10, TRUTH_DEVICES);
    lePut32(b + 12, header->stepMicros);
    lePut64(b + 16, static_cast<uint64_t>(header->firstMicros));
    lePut32(b + 24, header->stepCount);
    lePut32(b + 28, header->recordCount);
    putFloat(b + 32, header->hmdTrackingCenter.x);
    putFloat(b + 36, header->hmdTrackingCenter.y);
    putFloat(b + 40, header->hmdTrackingCenter.z);
    lePut32(b + 44, static_cast<uint32_t>(header->hmdType));
    // The name fills its 16 bytes, zero-padded; no terminator is stored.
    const size_t nameLength = strnlen(header->scenario, TRUTH_SCENARIO_SIZE);
    std::memcpy(b + 48, header->scenario, nameLength);
    if (std::fwrite(b, 1, sizeof b, writer->file) != sizeof b) writer->failed = 1;
    return 1;
}

// A step after a record, or beyond the promised count, writes nothing and fails the writer for
// good. The time comes from the number of steps so far, so steps must be handed over in order with
// none left out.
void truthWriterStep(TruthWriter* writer, const TruthPose poses[TRUTH_DEVICES]) {
    const TruthHeader& h = writer->header;
    if (writer->recordsWritten > 0 || writer->stepsWritten >= h.stepCount) {
        writer->failed = 1;
        return;
    }
    uint8_t b[TRUTH_STEP_SIZE];
    lePut64(b, static_cast<uint64_t>(h.firstMicros +
                                     static_cast<int64_t>(writer->stepsWritten) * h.stepMicros));
    for (int d = 0; d < TRUTH_DEVICES; ++d) writeDevice(b + 8 + d * TRUTH_DEVICE_SIZE, poses[d]);
    if (std::fwrite(b, 1, sizeof b, writer->file) != sizeof b) writer->failed = 1;
    ++writer->stepsWritten;
}

void truthWriterRecord(TruthWriter* writer, const TruthRecord* record) {
    // Records start where the promised steps end, so one coming after 99 of 100 steps would sit at
    // the wrong offset; it is refused.
    if (writer->stepsWritten != writer->header.stepCount ||
        writer->recordsWritten >= writer->header.recordCount) {
        writer->failed = 1;
        return;
    }
    uint8_t b[TRUTH_RECORD_SIZE];
    lePut64(b, static_cast<uint64_t>(record->arrivalMicros));
    lePut64(b + 8, static_cast<uint64_t>(record->sampleMicros));
    // Other flag bits are dropped, since truthParse refuses them.
    lePut32(b + 16, record->flags & TRUTH_RECORD_DECODED);
    lePut32(b + 20, 0);
    if (std::fwrite(b, 1, sizeof b, writer->file) != sizeof b) writer->failed = 1;
    ++writer->recordsWritten;
}

// Counts that fall short fail the close just as a failed write does, because the header already
// promised them. The file is flushed or closed even then.
int32_t truthWriterClose(TruthWriter* writer) {
    bool ok = writer->failed == 0 && writer->stepsWritten == writer->header.stepCount &&
              writer->recordsWritten == writer->header.recordCount;
    if (writer->file != nullptr) {
        // Buffered bytes may reach the disk only now, so a full disk can first show in this
        // result.
        if ((writer->keepsFile ? std::fflush(writer->file) : std::fclose(writer->file)) != 0)
            ok = false;
        writer->file = nullptr;
    }
    return ok ? 1 : 0;
}

}  // extern "C"
