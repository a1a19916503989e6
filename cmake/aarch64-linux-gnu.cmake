# Builds for arm64 with Debian's cross compiler (g++-aarch64-linux-gnu) against Debian's arm64
# libraries, installed beside the machine's own (libicu-dev:arm64 and the others, in
# /usr/lib/aarch64-linux-gnu). The tests run under qemu-user (qemu-aarch64), which finds the
# arm64 loader and C library where libc6:arm64 puts them, as the machine's own paths.
# scripts/arm64-tests does it all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and packages of arm64 only; the programs the build runs are the machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# No prefix (-L, QEMU_LD_PREFIX): with one, qemu-user takes every path that also exists under
# the prefix from there, "/" included, and a test that opens "/" and walks down from it (as the
# atomic files do) finds the cross compiler's folder instead.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64)
