// The output guard the tools share: a run's outputs are written under temporary names and
// become the files asked for only when the run succeeds, so a failed or refused run leaves every
// file as it was. The tool first reads and checks every input and names it here; only then are
// the outputs opened, which refuses an output that is an input (by device and inode, whatever
// path names it), two outputs that are the same file, and standard output when it is an input
// (a shell's '>> capture').
//
// Each output is written to a file made with mkstemp in the output's own folder (after
// following a symbolic link), so the rename stays within one file system and the temporary can
// never be an existing file, an input least of all. "-" is standard output: written to an
// unnamed temporary and copied out on success. An existing path that is not a regular file (a
// device such as /dev/null) is written in place. A run killed by a signal may leave a
// temporary ".NAME.XXXXXX" beside its output.
//
// One ToolFiles belongs to one run on one thread.
#ifndef BRIX_TOOLS_COMMON_OUTPUTS_H
#define BRIX_TOOLS_COMMON_OUTPUTS_H

#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_file.h"

struct ToolOutput {
    const char* what = "";  // "CSV", "page": for messages
    std::string path;       // as given; "-": standard output
    std::string target;     // the file renamed onto, links followed; empty: written in place
    std::string temporary;  // the file written until the commit; empty: none has a name
    FILE* file = nullptr;
};

struct ToolFiles {
    std::vector<std::pair<const char*, CaptureFileId>> inputs;  // what it is, where it lives
    std::vector<ToolOutput> outputs;
};

// An input that was read: `what` names it in a refusal ("capture itself", "truth file").
void toolAddInput(ToolFiles* files, const char* what, const CaptureFileId& id);

// An output to write; returns its index for toolOutputFile. An empty path adds nothing that
// is opened (the index then gives a null file).
size_t toolAddOutput(ToolFiles* files, const char* what, const std::string& path);

// Checks and opens every output (read and write, so a tool may read one back). False with the
// message when one may not or cannot be written; nothing is then left behind.
bool toolOpenOutputs(ToolFiles* files, std::string* error);

// The open file of an output; null for an empty path or before toolOpenOutputs.
FILE* toolOutputFile(const ToolFiles& files, size_t index);

// Whether any output goes to standard output (a tool's messages then go to standard error).
bool toolWritesStandardOutput(const ToolFiles& files);

// Closes every output and moves it into place. False with the message when one failed; the
// outputs not yet in place are removed.
bool toolCommitOutputs(ToolFiles* files, std::string* error);

// Closes and removes every temporary: the run failed. Safe to call more than once.
void toolDiscardOutputs(ToolFiles* files);

#endif
