// The command line of the programs that print Java from the C headers (the host build only):
// no argument prints the source, FILE writes it there, --check FILE exits 1 when FILE differs
// from it. `target` names the build target that rewrites the kept file.
#ifndef BRIX_JAVA_GEN_JAVA_FILE_H
#define BRIX_JAVA_GEN_JAVA_FILE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

inline int brixJavaFileMain(int argc, char** argv, const std::string& source, const char* target) {
    if (argc == 1) {
        std::fputs(source.c_str(), stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (kept == source) return 0;
        std::fprintf(stderr, "%s is not what the C header makes: rebuild the target %s\n", argv[2],
                     target);
        return 1;
    }
    if (argc == 2) {
        std::ofstream out(argv[1], std::ios::binary);
        out << source;
        return out ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s [FILE | --check FILE]\n", argv[0]);
    return 2;
}

#endif
