// The output guard the tools share: a run's outputs are written aside and become the files
// asked for only when the run succeeds, so a failed or refused run leaves every file as it was.
// The tool first reads and checks every input and names it here; only then are the outputs
// opened, which refuses an output that is an input (by device and inode, whatever path names
// it), two outputs that are one file (by what they are: device and inode, or the name a new
// file will have; "-" and a path to the file standard output goes to alike), and standard
// output when it is an input (a shell's '>> capture').
//
// A regular file (or a new one) is written to a file made with mkstemp in its own folder, after
// following symbolic links, a dangling one too: the link stays and its target is written, as a
// shell's '>' does. So the rename stays within one file system and the temporary can never be an
// existing file, an input least of all. Standard output ("-", or a path that is the file it goes
// to, such as /dev/stdout) and a device or a pipe (/dev/null, a FIFO) are never renamed over:
// their bytes are kept in an unnamed temporary and written in place on success.
//
// The commit first flushes and closes every temporary, then writes the devices and standard
// output, and only then renames: a failure before the renames leaves every regular file as it
// was (a device written before the failing one keeps what it got). A run killed by a signal may
// leave a temporary ".NAME.XXXXXX" beside its output.
//
// One ToolFiles belongs to one run on one thread.
#ifndef BRIX_TOOLS_COMMON_OUTPUTS_H
#define BRIX_TOOLS_COMMON_OUTPUTS_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"

// What "-" names as an output.
enum ToolDash {
    TOOL_DASH_STANDARD_OUTPUT,  // an output option's value
    TOOL_DASH_FILE,             // brix-simulate's positional output: the file of that name
};

struct ToolOutput {
    const char* what = "";  // "CSV", "page": for messages
    std::string path;       // as given
    ToolDash dash = TOOL_DASH_STANDARD_OUTPUT;
    bool standardOutput = false;  // "-", or the file standard output goes to
    bool exists = false;          // an existing file: `id` says which
    ToolFileId id;
    std::string target;     // the file renamed onto, links followed; empty: written in place
    std::string temporary;  // the file written until the commit; empty: none has a name
    FILE* file = nullptr;
};

struct ToolFiles {
    std::vector<std::pair<const char*, ToolFileId>> inputs;  // what it is, where it lives
    std::vector<ToolOutput> outputs;
};

// An input that was read: `what` names it in a refusal ("capture itself", "truth file").
void toolAddInput(ToolFiles* files, const char* what, const ToolFileId& id);

// An output to write; returns its index for toolOutputFile. An empty path adds nothing that
// is opened (the index then gives a null file).
size_t toolAddOutput(ToolFiles* files, const char* what, const std::string& path,
                     ToolDash dash = TOOL_DASH_STANDARD_OUTPUT);

// Checks and opens every output (read and write, so a tool may read one back). False with the
// message when one may not or cannot be written; nothing is then left behind.
bool toolOpenOutputs(ToolFiles* files, std::string* error);

// The open file of an output; null for an empty path or before toolOpenOutputs.
FILE* toolOutputFile(const ToolFiles& files, size_t index);

// Whether any output goes to standard output (a tool's messages then go to standard error).
bool toolWritesStandardOutput(const ToolFiles& files);

// Writes every output out and moves it into place, in the order above. False with the message
// when one failed; the outputs not yet in place are removed.
bool toolCommitOutputs(ToolFiles* files, std::string* error);

// Closes and removes every temporary: the run failed. Safe to call more than once.
void toolDiscardOutputs(ToolFiles* files);

#endif
