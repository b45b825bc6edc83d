/* A native consumer of an installed libBrixCore: the header comes from the installed include
 * directory alone, the library from the installed tree, and the version the library reports is
 * the one the package file declares (BRIX_EXPECTED_VERSION, given by the consumer's build). */
#include <stdio.h>
#include <string.h>

#include "brix/BrixCore.h"

int main(void) {
    const char* version = BrixCoreVersion();
    if (strcmp(version, BRIX_EXPECTED_VERSION) != 0) {
        fprintf(stderr, "library reports version %s, the package declares %s\n", version,
                BRIX_EXPECTED_VERSION);
        return 1;
    }
    TrackedDevicePose pose = GetPoseByDeviceType(0);
    if (pose.bDeviceIsConnected || GetElectricityByDeviceType(1) != 0) {
        fprintf(stderr, "queries not zero before connection\n");
        return 1;
    }
    printf("installed BrixCore %s ok\n", version);
    return 0;
}
