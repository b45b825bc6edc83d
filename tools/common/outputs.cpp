#include "common/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool sameFile(const struct stat& info, const CaptureFileId& id) {
    return id.known && static_cast<uint64_t>(info.st_dev) == id.device &&
           static_cast<uint64_t>(info.st_ino) == id.inode;
}

std::string cannotWrite(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}

// The input `info` is, or null.
const char* inputAt(const ToolFiles& files, const struct stat& info) {
    for (const auto& input : files.inputs) {
        if (sameFile(info, input.second)) return input.first;
    }
    return nullptr;
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// Where `o` ends up: its target (links followed; empty for standard output or a device) and,
// for an existing file, its identity and mode. False with the message when it may not be used.
bool place(const ToolFiles& files, ToolOutput* o, struct stat* info, bool* exists,
           std::string* error) {
    *exists = false;
    if (o->path == "-") return true;
    if (stat(o->path.c_str(), info) == 0) {
        *exists = true;
        if (const char* input = inputAt(files, *info)) {
            *error = std::string("will not write the ") + o->what + " to " + o->path +
                     ": it is the " + input;
            return false;
        }
        if (S_ISDIR(info->st_mode)) {
            errno = EISDIR;
            *error = cannotWrite(o->path);
            return false;
        }
        if (!S_ISREG(info->st_mode)) return true;  // a device: copied into in place
        o->target = resolved(o->path);
    } else if (errno == ENOENT) {
        const size_t slash = o->path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : o->path.substr(0, slash + 1);
        const std::string folderPath = resolved(folder);
        if (!folderPath.empty()) o->target = folderPath + "/" + o->path.substr(slash + 1);
    }
    if (o->target.empty()) {
        *error = cannotWrite(o->path);
        return false;
    }
    return true;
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

// Moves one output into place and closes it.
bool commit(ToolOutput* o) {
    bool ok = true;
    if (o->temporary.empty()) {
        FILE* to = o->path == "-" ? stdout : std::fopen(o->path.c_str(), "wb");
        ok = to != nullptr && copyOut(o->file, to);
        if (to != nullptr && to != stdout) ok = std::fclose(to) == 0 && ok;
        ok = std::fclose(o->file) == 0 && ok;
    } else {
        ok = std::fflush(o->file) == 0 && std::ferror(o->file) == 0;
        ok = std::fclose(o->file) == 0 && ok;
        ok = ok && std::rename(o->temporary.c_str(), o->target.c_str()) == 0;
        if (ok) o->temporary.clear();
    }
    o->file = nullptr;
    return ok;
}

}  // namespace

void toolAddInput(ToolFiles* files, const char* what, const CaptureFileId& id) {
    files->inputs.emplace_back(what, id);
}

size_t toolAddOutput(ToolFiles* files, const char* what, const std::string& path) {
    ToolOutput o;
    o.what = what;
    o.path = path;
    files->outputs.push_back(o);
    return files->outputs.size() - 1;
}

bool toolOpenOutputs(ToolFiles* files, std::string* error) {
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) == 0) {
        if (const char* input = inputAt(*files, out)) {
            *error = std::string("will not write to standard output: it is the ") + input;
            return false;
        }
    }
    // Every check before anything is created, so that a refusal leaves nothing.
    std::vector<struct stat> infos(files->outputs.size());
    std::vector<bool> existing(files->outputs.size(), false);
    for (size_t i = 0; i < files->outputs.size(); ++i) {
        ToolOutput& o = files->outputs[i];
        if (o.path.empty()) continue;
        bool exists = false;
        if (!place(*files, &o, &infos[i], &exists, error)) return false;
        existing[i] = exists;
        for (size_t j = 0; j < i; ++j) {
            const ToolOutput& p = files->outputs[j];
            const bool same = (o.path == "-" && p.path == "-") ||
                              (!o.target.empty() && o.target == p.target) ||
                              (exists && existing[j] && infos[i].st_dev == infos[j].st_dev &&
                               infos[i].st_ino == infos[j].st_ino);
            if (same) {
                *error = "will not write two outputs to the same file: " + p.path + ", " + o.path;
                return false;
            }
        }
    }
    const mode_t mask = umask(0);
    umask(mask);
    for (size_t i = 0; i < files->outputs.size(); ++i) {
        ToolOutput& o = files->outputs[i];
        if (o.path.empty()) continue;
        const mode_t mode = existing[i] ? (infos[i].st_mode & 07777) : (0666 & ~mask);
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
        if (o.path == "-") return true;
    }
    return false;
}

bool toolCommitOutputs(ToolFiles* files, std::string* error) {
    for (ToolOutput& o : files->outputs) {
        if (o.file == nullptr) continue;
        if (!commit(&o)) {
            *error = "writing " + o.path + " failed: " + std::strerror(errno);
            toolDiscardOutputs(files);
            return false;
        }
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
