// The command-line loop the tools share: options from a table, one positional argument.
//
// The rule for values, the same in every tool: an option's value is the next argument as it
// stands (so "--csv -" and "-o -x" take "-" and "-x"); an empty value is refused as a missing
// one. An output option's value "-" means standard output. A lone "-" is a positional argument
// and the file of that name: the tools read no standard input, and brix-simulate's output is a
// capture with a truth file beside it. Any other argument that starts with "-" and is not in
// the table is refused.
// Any thread; nothing shared.
#ifndef BRIX_TOOLS_COMMON_OPTIONS_H
#define BRIX_TOOLS_COMMON_OPTIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int kToolExitFailure = 1;  // an input or an output could not be used
constexpr int kToolExitUsage = 2;    // a bad command line

struct ToolOption {
    const char* name;   // "--csv"
    const char* alias;  // "-o", or null
    // What a missing value is called in the message ("a file name"); null for a flag.
    const char* needs;
    // Takes the value (null for a flag): an empty string when taken, else the usage message.
    std::function<std::string(const char* value)> take;
};

// A flag that sets *into.
ToolOption toolFlag(const char* name, const char* alias, bool* into);
// A file name or any other text, stored as given.
ToolOption toolText(const char* name, const char* alias, std::string* into,
                    const char* needs = "a file name");
// A 32-bit integer, decimal or 0x hex; *given is set once it is taken.
ToolOption toolInt32(const char* name, int32_t* into, bool* given);

// Runs the table over argv. The one positional argument goes to *positional (`what` names it
// in messages: "capture"). Returns 0 when the line is good, else prints the message as
// "<tool>: message" with a hint to --help and returns kToolExitUsage. A missing positional is
// refused unless *help was set by an option.
int toolParse(const char* tool, int argc, char** argv, const std::vector<ToolOption>& table,
              const char* what, std::string* positional, const bool* help);

// Prints the usage message and returns kToolExitUsage.
int toolUsage(const char* tool, const std::string& message);
// Prints "<tool>: message" and returns kToolExitFailure.
int toolFail(const char* tool, const std::string& message);

// The name of a file beside a capture: "s.cap" with ".html" is "s.html", any other name has
// the suffix added.
std::string toolBesideCapture(const std::string& capture, const char* suffix);

#endif
