/* A native consumer that defines a global of its own named "key", as an app's table might be.
 * The library's cipher key is exported data of that name, so the dynamic linker binds the
 * library to this definition: the kit's pairs then decipher into noise and are dropped as
 * variant. The run checks that, and its runner checks that the intake's warning names the
 * cause in the log (liblog writes to standard error on a host). */
#include <stdio.h>

#include "brix/BrixCore.h"
#include "kit_pair.h"

uint32_t key[4] = {0x01020304u, 0x05060708u, 0x090a0b0cu, 0x0d0e0f10u};

int main(void) {
    SetConnectedStatus(1);
    SetFrameLogEnabled(0);
    enum { kFrames = 60 };
    for (int i = 0; i < kFrames; ++i) {
        SendReportPair(kKitPairA5, sizeof kKitPairA5, kKitPairA6, sizeof kKitPairA6);
    }
    IntakeDiagnostics d = GetIntakeDiagnostics();
    SetConnectedStatus(0);
    printf("own key: %llu of %llu frames dropped as variant\n",
           (unsigned long long)d.droppedVariant, (unsigned long long)d.received);
    return d.received == kFrames && d.droppedVariant == kFrames ? 0 : 1;
}
