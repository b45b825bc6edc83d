#include "capture/capture_stream.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

struct Forward {
    CaptureStream* stream;
    CaptureVisitor visit;
    void* context;
    uint64_t records;  // complete records in this parse
    size_t done;       // pending bytes up to the end of the last of them
};

// The record as the whole stream numbers it.
int32_t forward(const CaptureRecord* local, void* context) {
    Forward& f = *static_cast<Forward*>(context);
    ++f.records;
    f.done = local->offset + CAPTURE_RECORD_HEADER_SIZE + local->a5Length + local->a6Length;
    CaptureRecord record = *local;
    record.index += f.stream->records;
    record.offset += f.stream->consumed - CAPTURE_HEADER_SIZE;
    if (f.visit != nullptr) f.visit(&record, f.context);
    return 1;
}

}  // namespace

bool captureStreamFeed(CaptureStream* s, const uint8_t* data, size_t size, CaptureVisitor visit,
                       void* context) {
    if (s->refused) return false;
    s->pending.insert(s->pending.end(), data, data + size);
    // Nothing can be judged before the header is whole: the reader reads it first.
    if (s->pending.size() < CAPTURE_HEADER_SIZE) return true;
    if (!s->headerRead) {
        s->consumed = CAPTURE_HEADER_SIZE;
    } else {
        // While the next record is not whole there is nothing to hand on: the reader would only
        // find it cut short again, at a cost that grows with the record for every small piece.
        const size_t held = s->pending.size() - CAPTURE_HEADER_SIZE;
        if (held < CAPTURE_RECORD_HEADER_SIZE ||
            held < captureRecordSize(s->pending.data() + CAPTURE_HEADER_SIZE)) {
            return true;
        }
    }
    Forward f{s, visit, context, 0, CAPTURE_HEADER_SIZE};
    // No error record while the stream goes on: a piece that ends inside a record is the usual
    // case, and describing it each time would format a message that is thrown away. The visitor
    // tells where the complete records end; a refusal is parsed once more to be described.
    const CaptureStatus status =
        captureParse(s->pending.data(), s->pending.size(), &s->header, &forward, &f, nullptr);
    if (status != CAPTURE_OK && status != CAPTURE_TRUNCATED_RECORD) {
        s->refused = true;
        captureParse(s->pending.data(), s->pending.size(), nullptr, nullptr, nullptr, &s->fault);
        return false;
    }
    s->headerRead = true;
    // Keep the header and the bytes of the record not yet complete.
    const size_t done = f.done;
    s->records += f.records;
    s->consumed += done - CAPTURE_HEADER_SIZE;
    s->pending.erase(s->pending.begin() + CAPTURE_HEADER_SIZE,
                     s->pending.begin() + static_cast<std::ptrdiff_t>(done));
    return true;
}

CaptureStatus captureStreamEnd(const CaptureStream& s, CaptureError* error) {
    CaptureError e{};
    e.recordIndex = s.records;
    if (s.refused) {
        e = s.fault;
    } else if (!s.headerRead) {
        e.status = CAPTURE_TRUNCATED_HEADER;
        e.offset = 0;
        std::snprintf(e.message, sizeof e.message,
                      "the stream ended after %zu bytes, inside the capture's %d-byte header",
                      s.pending.size(), CAPTURE_HEADER_SIZE);
    } else if (s.pending.size() > CAPTURE_HEADER_SIZE) {
        e.status = CAPTURE_TRUNCATED_RECORD;
        e.offset = s.consumed;
        std::snprintf(e.message, sizeof e.message,
                      "the stream ended inside record %" PRIu64 " at offset %" PRIu64
                      ": %zu of its bytes came",
                      s.records, s.consumed, s.pending.size() - CAPTURE_HEADER_SIZE);
    } else {
        e.status = CAPTURE_OK;
    }
    if (error != nullptr) *error = e;
    return e.status;
}
