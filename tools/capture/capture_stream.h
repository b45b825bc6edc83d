// A capture that arrives in pieces (a socket): each record is handed on as soon as its last byte
// is in. The bytes go through the one capture reader, captureParse, over the header and the
// bytes of the records not yet handed on, so a stream is checked exactly as a file is; a piece
// that leaves the next record still incomplete is only held (its fixed part gives its size),
// not parsed again, and the reader describes no fault until the stream ends or is refused. It holds
// at most the header and one record (at most 12 + 2 x 65,535 bytes) between pieces.
// One stream belongs to one thread.
#ifndef BRIX_TOOLS_CAPTURE_STREAM_H
#define BRIX_TOOLS_CAPTURE_STREAM_H

#include <cstdint>
#include <vector>

#include "capture/capture.h"

struct CaptureStream {
    std::vector<uint8_t> pending;  // the header, then the first bytes of the next record
    uint64_t records = 0;          // records handed on so far
    uint64_t consumed = 0;         // stream offset of the byte after the last record handed on
    bool headerRead = false;       // the header was read and accepted
    CaptureHeader header{};
    CaptureError fault{};  // why the stream is no capture, once `refused`
    bool refused = false;
};

// Adds the next piece of the stream and hands each record it completes to `visit`, in order,
// with its index and offset in the whole stream (the report pointers are valid during the call
// only; a visitor's 0 is ignored: the stream goes on). Returns false once the stream is no
// capture (a bad magic, version or reserved field); `fault` then says why and later pieces are
// ignored.
bool captureStreamFeed(CaptureStream* stream, const uint8_t* data, size_t size,
                       CaptureVisitor visit, void* context);

// At the end of the stream: CAPTURE_OK when it ended at a record boundary after a whole header,
// else its fault (a header or a record cut short, or the stream refused), described in
// `error` with the offset and record index in the whole stream.
CaptureStatus captureStreamEnd(const CaptureStream& stream, CaptureError* error);

#endif
