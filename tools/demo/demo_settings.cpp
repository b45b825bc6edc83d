// Writes build/brix-demo.env for tools/demo/run-demo.sh: the build's paths (made by CMake) and
// the demo's settings printed from the scenario's header, their one source.
//   brix_demo_settings OUTPUT PATHS
#include <cstdio>

#include "sim/demo_scenario.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT PATHS\n", argv[0]);
        return 2;
    }
    FILE* paths = std::fopen(argv[2], "r");
    FILE* out = std::fopen(argv[1], "w");
    if (paths == nullptr || out == nullptr) return 1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, paths)) > 0) std::fwrite(buffer, 1, n, out);
    std::fclose(paths);
    std::fprintf(out, "DEMO_HMD_TYPE=%d\nDEMO_CHANNEL_KEY=%d\nDEMO_CHANNEL_KEY_SECONDS=%.9g\n",
                 static_cast<int>(DEMO_HMD_TYPE), static_cast<int>(DEMO_CHANNEL_KEY),
                 DEMO_CHANNEL_KEY_SECONDS);
    // The render thread hitches across the click burst.
    std::fprintf(out, "DEMO_HITCH_AT_SECONDS=%.9g\nDEMO_HITCH_SECONDS=%.9g\n", DEMO_CLICKS_SECONDS,
                 DEMO_HITCH_SECONDS);
    return std::fclose(out) == 0 ? 0 : 1;
}
