# 32-bit ARM, hard-float (armeabi-v7a): Debian's arm-linux-gnueabihf cross compiler (ARMv7-A,
# VFPv3-D16, Thumb-2 by default), run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BRIX_CROSS_TRIPLE arm-linux-gnueabihf)
set(BRIX_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
# GCC notes that the passing of some std:: iterator types changed in GCC 7.1; everything here is
# built by the one cross compiler, so the note says nothing about this build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
