# 64-bit ARM (arm64-v8a): Debian's aarch64-linux-gnu cross compiler, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BRIX_CROSS_TRIPLE aarch64-linux-gnu)
set(BRIX_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
