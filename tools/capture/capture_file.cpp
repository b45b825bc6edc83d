/*
 * Binds the general file loader to the capture format through a header check, and gathers what
 * captureParse visits into a vector.
 */
#include "capture/capture_file.h"

namespace {

int32_t collectRecord(const CaptureRecord* record, void* context) {
    static_cast<std::vector<CaptureRecord>*>(context)->push_back(*record);
    return 1;
}

// Past a header that is not a capture's there is nothing worth reading.
bool isCaptureHeader(const std::vector<uint8_t>& head, uint64_t*) {
    // The loader passes at most 24 bytes, so this parse judges the header alone; a shorter file
    // fails it as truncated.
    return captureParse(head.data(), head.size(), nullptr, nullptr, nullptr, nullptr) == CAPTURE_OK;
}

}  // namespace

bool captureLoadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error,
                     uint64_t maxBytes, CaptureFileId* id) {
    ToolFileHead head;
    head.size = CAPTURE_HEADER_SIZE;
    head.check = &isCaptureHeader;
    return toolLoadFile(path, "capture", maxBytes, &head, bytes, error, id);
}

uint64_t captureFileBytes(uint64_t records, uint64_t reportBytes) {
    // Two records of 128 report bytes each take 24 + 2 * (12 + 128) = 304 bytes.
    return CAPTURE_HEADER_SIZE + records * (CAPTURE_RECORD_HEADER_SIZE + reportBytes);
}

CaptureStatus captureCollect(const std::vector<uint8_t>& bytes, CaptureHeader* header,
                             std::vector<CaptureRecord>* records, CaptureError* error) {
    records->clear();
    return captureParse(bytes.data(), bytes.size(), header, &collectRecord, records, error);
}
