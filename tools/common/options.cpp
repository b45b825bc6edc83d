/*
 * Parses a tool's command line against a table of options, each carrying a function that stores
 * its value and returns an empty string, or a message when it refuses. The helpers at the top
 * build such entries around pointers to the caller's variables, which must therefore outlive the
 * table. Usage errors and failures are printed to stderr and become the exit code to return.
 */
#include "common/options.h"

#include <cstdio>
#include <cstring>

#include "common/args.h"

ToolOption toolFlag(const char* name, const char* alias, bool* into) {
    return {name, alias, nullptr, [into](const char*) {
                *into = true;
                return std::string();
            }};
}

ToolOption toolText(const char* name, const char* alias, std::string* into, const char* needs) {
    return {name, alias, needs, [into](const char* value) {
                *into = value;
                return std::string();
            }};
}

ToolOption toolInt32(const char* name, int32_t* into, bool* given) {
    // Copied into the function below, so its message does not depend on how long name's text
    // lives.
    const std::string option = name;
    return {name, nullptr, "a value", [=](const char* value) {
                int64_t parsed = 0;
                // A refused value leaves both *into and *given as they were.
                if (!parseInteger(value, INT32_MIN, INT32_MAX, &parsed)) {
                    return option + ": not a 32-bit integer: '" + value + "'";
                }
                *into = static_cast<int32_t>(parsed);
                *given = true;
                return std::string();
            }};
}

int toolUsage(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool, message.c_str(), tool);
    return kToolExitUsage;
}

int toolFail(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return kToolExitFailure;
}

std::string toolBesideCapture(const std::string& capture, const char* suffix) {
    const size_t n = capture.size();
    // "run.cap" with the suffix ".csv" gives "run.csv", while "run.bin" gives "run.bin.csv". A
    // name that is just ".cap" is kept whole, since nothing would remain before the suffix.
    const bool cap = n > 4 && capture.compare(n - 4, 4, ".cap") == 0;
    return (cap ? capture.substr(0, n - 4) : capture) + suffix;
}

int toolParse(const char* tool, int argc, char** argv, const std::vector<ToolOption>& table,
              const char* what, std::string* positional, const bool* help) {
    positional->clear();
    bool positionalGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const ToolOption* option = nullptr;
        for (const ToolOption& o : table) {
            if (arg == o.name || (o.alias != nullptr && arg == o.alias)) option = &o;
        }
        if (option == nullptr) {
            // A lone "-" is taken as the positional argument, not as an option.
            if (arg.size() > 1 && arg[0] == '-')
                return toolUsage(tool, "unknown option '" + arg + "'");
            if (positionalGiven) {
                return toolUsage(tool, std::string("more than one ") + what + " given ('" +
                                           *positional + "', '" + arg + "')");
            }
            *positional = arg;
            positionalGiven = true;
            continue;
        }
        const char* value = nullptr;
        if (option->needs != nullptr) {
            // The next argument is taken as the value even when it starts with '-', so negative
            // numbers work; an empty one counts as missing.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                return toolUsage(tool, arg + " needs " + option->needs);
            }
            value = argv[++i];
        }
        const std::string message = option->take(value);
        if (!message.empty()) return toolUsage(tool, message);
    }
    // Tested after the loop because *help is set by the table's own option while parsing, wherever
    // it stands on the line. With help asked for, a missing positional is no error.
    if (!positionalGiven && (help == nullptr || !*help)) {
        return toolUsage(tool, std::string("no ") + what + " given");
    }
    return 0;
}
