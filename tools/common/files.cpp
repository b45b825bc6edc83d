/*
 * Reads a file into memory in two steps, first a head that the format may judge, then the rest
 * under a byte limit. Size limits are applied twice over: from the file's reported size where it
 * is a regular file, and from the bytes that really arrive, which also covers pipes, devices and
 * files that grow. A file whose head is rejected still counts as loaded, with just the head in the
 * buffer.
 */
#include "common/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

std::string tooLarge(const char* path, const char* what, uint64_t maxBytes) {
    char text[200];
    std::snprintf(text, sizeof text,
                  ": more than %" PRIu64
                  " bytes, the most a %s may hold here (an endless or "
                  "oversized input)",
                  maxBytes, what);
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
        // A short read means the end of the file or an error, and only ferror tells them apart.
        if (got < want) return std::ferror(file) == 0;
    }
    return true;
}

}  // namespace

bool toolLoadFile(const char* path, const char* what, uint64_t maxBytes, const ToolFileHead* head,
                  std::vector<uint8_t>* bytes, std::string* error, ToolFileId* id) {
    bytes->clear();
    if (id != nullptr) *id = ToolFileId();
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool statted = fstat(fileno(file), &info) == 0;
    const bool regular = statted && S_ISREG(info.st_mode);
    if (id != nullptr && statted) {
        id->known = true;
        id->device = static_cast<uint64_t>(info.st_dev);
        id->inode = static_cast<uint64_t>(info.st_ino);
    }
    if (regular && static_cast<uint64_t>(info.st_size) > maxBytes) {
        std::fclose(file);
        *error = tooLarge(path, what, maxBytes);
        return false;
    }
    bool ok = readUpTo(file, head != nullptr ? head->size : 0, bytes);
    // The check may lower maxBytes, this function's own copy, which is why the regular file's size
    // is compared a second time below.
    const bool accepted = ok && (head == nullptr || head->check(*bytes, &maxBytes));
    if (regular && accepted && static_cast<uint64_t>(info.st_size) > maxBytes) {
        std::fclose(file);
        bytes->clear();
        *error = tooLarge(path, what, maxBytes);
        return false;
    }
    // Comes after both size comparisons, so the reported size cannot reserve more than the limit.
    if (regular && accepted) bytes->reserve(static_cast<size_t>(info.st_size));
    // One byte beyond the limit tells a file of exactly the limit from a larger one.
    if (accepted && bytes->size() <= maxBytes) {
        // With a limit of 100 and a head of 24 this asks for up to 77 bytes: 101 in the buffer
        // means too large. The condition above keeps the subtraction from wrapping when the head
        // alone exceeds a lowered limit.
        ok = readUpTo(file, maxBytes - bytes->size() + 1, bytes);
    }
    // Saved before fclose, which may change errno.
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
        *error = tooLarge(path, what, maxBytes);
        return false;
    }
    return true;
}

bool loadFileBounded(const char* path, std::vector<uint8_t>* bytes, std::string* error,
                     uint64_t maxBytes, ToolFileId* id) {
    return toolLoadFile(path, "file", maxBytes, nullptr, bytes, error, id);
}
