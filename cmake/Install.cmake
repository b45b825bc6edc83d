# What `cmake --install` puts down besides the library and its public header: the files other
# builds find it by. A CMake package, so that find_package(BrixCore CONFIG) gives the imported
# target BrixCore::BrixCore carrying the include directory, and brixcore.pc for pkg-config. Both
# locate the prefix from where they were installed, so an installed tree may be moved. The
# version of both is the project's (the library reports the same through BrixCoreVersion).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(BrixCore INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS BrixCore EXPORT BrixCoreTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/brix/BrixCore.h
              ${PROJECT_SOURCE_DIR}/include/brix/brix_records.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brix)

set(BRIX_PACKAGE_BUILD_DIR ${PROJECT_BINARY_DIR}/package)
set(BRIX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BrixCore)
install(EXPORT BrixCoreTargets NAMESPACE BrixCore:: DESTINATION ${BRIX_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BrixCoreConfig.cmake.in
  ${BRIX_PACKAGE_BUILD_DIR}/BrixCoreConfig.cmake INSTALL_DESTINATION ${BRIX_CMAKE_PACKAGE_DIR})
# Before 1.0 a minor version may change the interface: only the same major.minor satisfies.
write_basic_package_version_file(${BRIX_PACKAGE_BUILD_DIR}/BrixCoreConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${BRIX_PACKAGE_BUILD_DIR}/BrixCoreConfig.cmake
              ${BRIX_PACKAGE_BUILD_DIR}/BrixCoreConfigVersion.cmake
        DESTINATION ${BRIX_CMAKE_PACKAGE_DIR})

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "brixcore.pc is relocatable: give CMAKE_INSTALL_LIBDIR and "
                      "CMAKE_INSTALL_INCLUDEDIR relative to the prefix.")
endif()
file(RELATIVE_PATH BRIX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" BRIX_PC_TO_PREFIX "${BRIX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/brixcore.pc.in ${BRIX_PACKAGE_BUILD_DIR}/brixcore.pc @ONLY)
install(FILES ${BRIX_PACKAGE_BUILD_DIR}/brixcore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
