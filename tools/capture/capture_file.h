// Loading a whole capture file into memory for captureParse, and collecting its records.
// Any thread; nothing shared.
#ifndef BRIX_TOOLS_CAPTURE_FILE_H
#define BRIX_TOOLS_CAPTURE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.h"

// Reads the file whole. On failure returns false and says why (path and errno text).
bool captureLoadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error);

// Parses a capture held in `bytes` and collects its records (pointing into `bytes`): every
// complete record before the first fault, if there is one.
CaptureStatus captureCollect(const std::vector<uint8_t>& bytes, CaptureHeader* header,
                             std::vector<CaptureRecord>* records, CaptureError* error);

#endif
