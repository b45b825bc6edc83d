/* Writes the examples' one report pair (A5, then A6) to a file, for the shrunk app to read. */
#include <stdio.h>

#include "examples/kit_pair.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* out = fopen(argv[1], "wb");
    if (!out) return 1;
    int ok = fwrite(kKitPairA5, 1, sizeof kKitPairA5, out) == sizeof kKitPairA5 &&
             fwrite(kKitPairA6, 1, sizeof kKitPairA6, out) == sizeof kKitPairA6;
    return fclose(out) == 0 && ok ? 0 : 1;
}
