/*
 * The library's version string: BrixCoreVersion (BrixCore.h) under the name the library's own
 * code calls (platform/export_alias.h). A static string; any thread.
 */
#ifndef BRIX_PLATFORM_VERSION_H
#define BRIX_PLATFORM_VERSION_H

#include "platform/export_alias.h"

#ifdef __cplusplus
extern "C" {
#endif

BRIX_HIDDEN const char* brix_BrixCoreVersion(void);

#ifdef __cplusplus
}
#endif

#endif
