// Loading a whole capture file into memory for captureParse, and collecting its records.
// Any thread; nothing shared.
#ifndef BRIX_TOOLS_CAPTURE_FILE_H
#define BRIX_TOOLS_CAPTURE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "common/files.h"

// The largest capture a tool loads, and so the largest brix-simulate writes: about eight hours
// of a kit at 60 Hz with 64-byte reports. It keeps a tool's memory bounded (the file, and 48
// bytes per record of at least 12) for an endless or huge input.
constexpr uint64_t kCaptureFileMaxBytes = uint64_t{256} << 20;

// Where a loaded capture lives (common/files.h).
using CaptureFileId = ToolFileId;

// Reads the file whole, refusing one of more than maxBytes (a regular file by its size before
// reading anything, any other as soon as it passes the limit). The header is read first: when
// those bytes are not a capture's header, reading stops there and they are returned, so that
// captureParse names the fault at once (a device or an endless stream is never read on). On
// failure returns false and says why (path and errno text, or the limit). `id` may be null.
bool captureLoadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error,
                     uint64_t maxBytes = kCaptureFileMaxBytes, CaptureFileId* id = nullptr);

// The size of a capture of `records` records whose reports hold `reportBytes` together each.
uint64_t captureFileBytes(uint64_t records, uint64_t reportBytes);

// Parses a capture held in `bytes` and collects its records (pointing into `bytes`): every
// complete record before the first fault, if there is one.
CaptureStatus captureCollect(const std::vector<uint8_t>& bytes, CaptureHeader* header,
                             std::vector<CaptureRecord>* records, CaptureError* error);

#endif
