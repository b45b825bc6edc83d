// The version the library reports: the project's, from the generated header.
#include "brix/BrixCore.h"
#include "platform/version_string.h"

extern "C" const char* BrixCoreVersion(void) {
    return BRIX_VERSION_STRING;
}
