#include "capture/capture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

int32_t collectRecord(const CaptureRecord* record, void* context) {
    static_cast<std::vector<CaptureRecord>*>(context)->push_back(*record);
    return 1;
}

std::string tooLarge(const char* path, uint64_t maxBytes) {
    char text[160];
    std::snprintf(text, sizeof text,
                  ": more than %" PRIu64
                  " bytes, the most a capture may hold here (an endless "
                  "or oversized input)",
                  maxBytes);
    return std::string("cannot load ") + path + text;
}

// Appends up to `limit` bytes; false on a read error.
bool readUpTo(FILE* file, uint64_t limit, std::vector<uint8_t>* bytes) {
    uint8_t chunk[65536];
    while (limit > 0) {
        const size_t want = limit < sizeof chunk ? static_cast<size_t>(limit) : sizeof chunk;
        const size_t got = std::fread(chunk, 1, want, file);
        bytes->insert(bytes->end(), chunk, chunk + got);
        limit -= got;
        if (got < want) return std::ferror(file) == 0;
    }
    return true;
}

}  // namespace

namespace {

// Reads a file of at most maxBytes; `accept` looks at the first `headSize` bytes and says whether
// the rest is worth reading (null: always).
bool loadBounded(const char* path, std::vector<uint8_t>* bytes, std::string* error,
                 uint64_t maxBytes, CaptureFileId* id, size_t headSize,
                 bool (*accept)(const std::vector<uint8_t>& head)) {
    bytes->clear();
    if (id != nullptr) *id = CaptureFileId();
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fileno(file), &info) == 0) {
        if (id != nullptr) {
            id->known = true;
            id->device = static_cast<uint64_t>(info.st_dev);
            id->inode = static_cast<uint64_t>(info.st_ino);
        }
        if (S_ISREG(info.st_mode)) {
            if (static_cast<uint64_t>(info.st_size) > maxBytes) {
                std::fclose(file);
                *error = tooLarge(path, maxBytes);
                return false;
            }
            bytes->reserve(static_cast<size_t>(info.st_size));
        }
    }
    bool ok = readUpTo(file, headSize, bytes);
    const bool accepted = ok && (accept == nullptr || accept(*bytes));
    // One byte beyond the limit tells a file of exactly the limit from a larger one.
    if (accepted && bytes->size() <= maxBytes) {
        ok = readUpTo(file, maxBytes - bytes->size() + 1, bytes);
    }
    const int readErrno = errno;
    std::fclose(file);
    if (!ok) {
        bytes->clear();
        *error = std::string("cannot read ") + path + ": " + std::strerror(readErrno);
        return false;
    }
    if (bytes->size() > maxBytes) {
        bytes->clear();
        bytes->shrink_to_fit();
        *error = tooLarge(path, maxBytes);
        return false;
    }
    return true;
}

bool isCaptureHeader(const std::vector<uint8_t>& head) {
    return captureParse(head.data(), head.size(), nullptr, nullptr, nullptr, nullptr) == CAPTURE_OK;
}

}  // namespace

bool captureLoadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error,
                     uint64_t maxBytes, CaptureFileId* id) {
    // Past a header that is not a capture's there is nothing worth reading.
    return loadBounded(path, bytes, error, maxBytes, id, CAPTURE_HEADER_SIZE, &isCaptureHeader);
}

bool loadFileBounded(const char* path, std::vector<uint8_t>* bytes, std::string* error,
                     uint64_t maxBytes, CaptureFileId* id) {
    return loadBounded(path, bytes, error, maxBytes, id, 0, nullptr);
}

CaptureStatus captureCollect(const std::vector<uint8_t>& bytes, CaptureHeader* header,
                             std::vector<CaptureRecord>* records, CaptureError* error) {
    records->clear();
    return captureParse(bytes.data(), bytes.size(), header, &collectRecord, records, error);
}
