# Shared part of the ARM toolchain files: Debian's cross compiler for BRIX_CROSS_TRIPLE, its
# sysroot /usr/<triple>, and qemu-user to run what the build made (ctest, test discovery).
# Android's liblog of that architecture comes from Debian multiarch (/usr/lib/<triple>/android,
# see tools/install-arm-deps.sh); jni.h is the host JDK's, headers only, alike on every Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BRIX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BRIX_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${BRIX_CROSS_TRIPLE})

set(BRIX_CROSS_SYSROOT /usr/${BRIX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${BRIX_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Libraries and headers: the cross sysroot first, then the multiarch folders of the host
# (liblog and its header) and the JDK's include folder.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(BRIX_QEMU NAMES qemu-${BRIX_QEMU_ARCH} qemu-${BRIX_QEMU_ARCH}-static)
if(NOT BRIX_QEMU)
  message(FATAL_ERROR "qemu-${BRIX_QEMU_ARCH} not found: run tools/install-arm-deps.sh")
endif()
# The sysroot's own libraries come first: the loader of the sysroot also searches the multiarch
# folders (/lib/<triple>), where the C library that liblog's multiarch install brought in is a
# different build than the sysroot's loader; mixing the two breaks thread start-up.
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRIX_QEMU} -L ${BRIX_CROSS_SYSROOT}
    -E LD_LIBRARY_PATH=${BRIX_CROSS_SYSROOT}/lib)
