// The version the library reports: the project's, from the generated header.
#include "platform/version.h"

#include "brix/BrixCore.h"
#include "platform/version_string.h"

extern "C" BRIX_HIDDEN const char* brix_BrixCoreVersion(void) {
    return BRIX_VERSION_STRING;
}

BRIX_EXPORT_ALIAS(BrixCoreVersion);
