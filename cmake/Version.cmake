# The library's version is the project's VERSION and nothing else: the generated header below
# gives it to the library (BrixCoreVersion, JNICore.version), and the package files and the jar's
# manifest take it from PROJECT_VERSION.
set(BRIX_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/platform/version_string.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_string.h.in ${BRIX_VERSION_HEADER} @ONLY)
