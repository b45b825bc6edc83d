// Reading a tool's input files whole under a size limit, and knowing where each lives, so that
// a tool never writes over its own input whatever path it is given (common/outputs.h). The
// bottom of the tools: it knows no file format; a format's reader says through a head check
// whether the rest of a file is worth reading.
// Any thread; nothing shared.
#ifndef BRIX_TOOLS_COMMON_FILES_H
#define BRIX_TOOLS_COMMON_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where a file lives: its device and inode.
struct ToolFileId {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// A look at the first `size` bytes before the rest is read. `check` returns false when the
// rest is not worth reading (not the format's header): reading stops there and the bytes read
// are returned, so that the format's parser names the fault at once and a device or an endless
// stream is never read on. It may lower *maxBytes (a header that gives the file's size).
struct ToolFileHead {
    size_t size = 0;
    bool (*check)(const std::vector<uint8_t>& head, uint64_t* maxBytes) = nullptr;
};

// Reads the file whole, refusing one of more than maxBytes (a regular file by its size before
// reading anything, any other as soon as it passes the limit); `what` names the kind in that
// message ("capture", "truth file"). On failure returns false and says why (path and errno
// text, or the limit). `id` and `head` may be null.
bool toolLoadFile(const char* path, const char* what, uint64_t maxBytes, const ToolFileHead* head,
                  std::vector<uint8_t>* bytes, std::string* error, ToolFileId* id);

// Any file whole under the limit, without looking at its contents. `id` may be null.
bool loadFileBounded(const char* path, std::vector<uint8_t>* bytes, std::string* error,
                     uint64_t maxBytes, ToolFileId* id = nullptr);

#endif
