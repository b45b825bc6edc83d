// Prints brixtest/ReportLayout.java, the report offsets for the JVM suite, from the one layout
// table (decode/report_layout.h): report_layout_java FILE.
#include <cstdio>

#include "decode/report_layout.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    std::fputs(
        "// Generated from decode/report_layout.h by tests/java/report_layout_java.cpp.\n"
        "package brixtest;\n\n"
        "final class ReportLayout {\n    private ReportLayout() {}\n\n",
        out);
#define BRIX_LAYOUT_JAVA(name, value) \
    std::fprintf(out, "    static final int %s = %d;\n", #name, name);
    BRIX_REPORT_LAYOUT(BRIX_LAYOUT_JAVA)
#undef BRIX_LAYOUT_JAVA
    std::fputs("}\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
