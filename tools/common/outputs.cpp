#include "common/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Links followed from an output's name before it is given up as a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;

ToolFileId idOf(const struct stat& info) {
    ToolFileId id;
    id.known = true;
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
    return id;
}

bool sameFile(const ToolFileId& a, const ToolFileId& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

std::string cannotWrite(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}

// The input `id` is, or null.
const char* inputAt(const ToolFiles& files, const ToolFileId& id) {
    for (const auto& input : files.inputs) {
        if (sameFile(id, input.second)) return input.first;
    }
    return nullptr;
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// The name a path that does not exist ends at: its symbolic links followed, so that a dangling
// link's target is written and the link kept. Empty with errno set when it cannot be.
std::string newFileAt(std::string path) {
    for (int hop = 0;; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (hop == kMaxLinkHops) {
            errno = ELOOP;
            return std::string();
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length <= 0) return std::string();
        const std::string to(link, static_cast<size_t>(length));
        path = to[0] == '/' ? to : folderOf(path) + to;
    }
    const std::string folder = resolved(folderOf(path));
    if (folder.empty()) return std::string();
    const size_t slash = path.rfind('/');
    return folder + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Where `o` ends up: standard output, in place (a device), or the target a temporary is renamed
// onto. False with the message when it may not be used.
bool place(const ToolFiles& files, const ToolFileId& standardOutput, ToolOutput* o,
           std::string* error) {
    o->exists = false;
    o->standardOutput = false;
    o->target.clear();
    if (o->path == "-" && o->dash == TOOL_DASH_STANDARD_OUTPUT) {
        o->standardOutput = true;
        return true;
    }
    struct stat info {};
    if (stat(o->path.c_str(), &info) == 0) {
        o->exists = true;
        o->id = idOf(info);
        if (const char* input = inputAt(files, o->id)) {
            *error = std::string("will not write the ") + o->what + " to " + o->path +
                     ": it is the " + input;
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            *error = cannotWrite(o->path);
            return false;
        }
        // /dev/stdout, /proc/self/fd/1 or the file a shell's '>' opened: written through
        // standard output, never renamed over (that would unlink what it writes to).
        if (sameFile(o->id, standardOutput)) {
            o->standardOutput = true;
            return true;
        }
        if (!S_ISREG(info.st_mode)) return true;  // a device or a pipe: written in place
        o->target = resolved(o->path);
    } else if (errno == ENOENT) {
        o->target = newFileAt(o->path);
    }
    if (o->target.empty()) {
        *error = cannotWrite(o->path);
        return false;
    }
    return true;
}

bool sameOutput(const ToolOutput& a, const ToolOutput& b) {
    if (a.standardOutput || b.standardOutput) return a.standardOutput && b.standardOutput;
    if (a.exists || b.exists) return a.exists && b.exists && sameFile(a.id, b.id);
    return a.target == b.target;
}

// A temporary beside the target, or an unnamed one; read and write.
bool openTemporary(ToolOutput* o, mode_t mode, std::string* error) {
    if (o->target.empty()) {
        o->file = std::tmpfile();
        if (o->file == nullptr) *error = cannotWrite("a temporary file");
        return o->file != nullptr;
    }
    const size_t slash = o->target.rfind('/');
    std::string name =
        o->target.substr(0, slash + 1) + "." + o->target.substr(slash + 1) + ".XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) {
        *error = cannotWrite(o->path);
        return false;
    }
    o->temporary = name;
    o->file = fchmod(fd, mode) == 0 ? fdopen(fd, "w+") : nullptr;
    if (o->file == nullptr) {
        *error = cannotWrite(o->path);
        close(fd);
        return false;
    }
    return true;
}

bool copyOut(FILE* from, FILE* to) {
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, from)) > 0) {
        if (std::fwrite(chunk, 1, got, to) != got) return false;
    }
    return std::ferror(from) == 0 && std::fflush(to) == 0;
}

// Flushes and closes a named temporary: its bytes are all on the file system.
bool finish(ToolOutput* o) {
    bool ok = std::fflush(o->file) == 0 && std::ferror(o->file) == 0;
    ok = std::fclose(o->file) == 0 && ok;
    o->file = nullptr;
    return ok;
}

// Writes a kept-aside output to its device or to standard output, and closes it.
bool writeInPlace(ToolOutput* o) {
    FILE* to = o->standardOutput ? stdout : std::fopen(o->path.c_str(), "wb");
    bool ok = to != nullptr && copyOut(o->file, to);
    int cause = errno;
    if (to != nullptr && to != stdout && std::fclose(to) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    std::fclose(o->file);
    o->file = nullptr;
    errno = cause;
    return ok;
}

bool failed(ToolFiles* files, const ToolOutput& o, std::string* error) {
    *error = "writing " + o.path + " failed: " + std::strerror(errno);
    toolDiscardOutputs(files);
    return false;
}

}  // namespace

void toolAddInput(ToolFiles* files, const char* what, const ToolFileId& id) {
    files->inputs.emplace_back(what, id);
}

size_t toolAddOutput(ToolFiles* files, const char* what, const std::string& path, ToolDash dash) {
    ToolOutput o;
    o.what = what;
    o.path = path;
    o.dash = dash;
    files->outputs.push_back(o);
    return files->outputs.size() - 1;
}

bool toolOpenOutputs(ToolFiles* files, std::string* error) {
    ToolFileId standardOutput;
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) == 0) {
        standardOutput = idOf(out);
        if (const char* input = inputAt(*files, standardOutput)) {
            *error = std::string("will not write to standard output: it is the ") + input;
            return false;
        }
    }
    // Every check before anything is created, so that a refusal leaves nothing.
    std::vector<mode_t> modes(files->outputs.size(), 0);
    for (size_t i = 0; i < files->outputs.size(); ++i) {
        ToolOutput& o = files->outputs[i];
        if (o.path.empty()) continue;
        if (!place(*files, standardOutput, &o, error)) return false;
        for (size_t j = 0; j < i; ++j) {
            const ToolOutput& p = files->outputs[j];
            if (!p.path.empty() && sameOutput(o, p)) {
                *error = "will not write two outputs to the same file: " + p.path + ", " + o.path;
                return false;
            }
        }
        struct stat info {};
        if (!o.target.empty() && o.exists && stat(o.target.c_str(), &info) == 0)
            modes[i] = info.st_mode & 07777;
    }
    const mode_t mask = umask(0);
    umask(mask);
    for (size_t i = 0; i < files->outputs.size(); ++i) {
        ToolOutput& o = files->outputs[i];
        if (o.path.empty()) continue;
        const mode_t mode = o.exists ? modes[i] : (0666 & ~mask);
        if (!openTemporary(&o, mode, error)) {
            toolDiscardOutputs(files);
            return false;
        }
    }
    return true;
}

FILE* toolOutputFile(const ToolFiles& files, size_t index) {
    return index < files.outputs.size() ? files.outputs[index].file : nullptr;
}

bool toolWritesStandardOutput(const ToolFiles& files) {
    for (const ToolOutput& o : files.outputs) {
        if (!o.path.empty() &&
            (o.standardOutput || (o.path == "-" && o.dash == TOOL_DASH_STANDARD_OUTPUT)))
            return true;
    }
    return false;
}

bool toolCommitOutputs(ToolFiles* files, std::string* error) {
    // Every byte on the file system first, while no file asked for has changed.
    for (ToolOutput& o : files->outputs) {
        if (o.file == nullptr) continue;
        errno = 0;
        const bool ok =
            o.temporary.empty() ? std::fflush(o.file) == 0 && std::ferror(o.file) == 0 : finish(&o);
        if (!ok) return failed(files, o, error);
    }
    // Then the devices and standard output, which cannot be put back.
    for (ToolOutput& o : files->outputs) {
        if (o.file == nullptr) continue;
        errno = 0;
        if (!writeInPlace(&o)) return failed(files, o, error);
    }
    // Last the renames. One fails only when the folder changed under the run (its permissions,
    // a file system unmounted); the outputs renamed before it stay.
    for (ToolOutput& o : files->outputs) {
        if (o.temporary.empty()) continue;
        if (std::rename(o.temporary.c_str(), o.target.c_str()) != 0) return failed(files, o, error);
        o.temporary.clear();
    }
    return true;
}

void toolDiscardOutputs(ToolFiles* files) {
    for (ToolOutput& o : files->outputs) {
        if (o.file != nullptr) std::fclose(o.file);
        o.file = nullptr;
        if (!o.temporary.empty()) unlink(o.temporary.c_str());
        o.temporary.clear();
    }
}
