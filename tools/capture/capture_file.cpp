#include "capture/capture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int32_t collectRecord(const CaptureRecord* record, void* context) {
    static_cast<std::vector<CaptureRecord>*>(context)->push_back(*record);
    return 1;
}

}  // namespace

bool captureLoadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        *error = std::string("cannot read ") + path + ": " + std::strerror(readErrno);
        return false;
    }
    return true;
}

CaptureStatus captureCollect(const std::vector<uint8_t>& bytes, CaptureHeader* header,
                             std::vector<CaptureRecord>* records, CaptureError* error) {
    records->clear();
    return captureParse(bytes.data(), bytes.size(), header, &collectRecord, records, error);
}
