# Cross build for 64-bit ARM Linux with Debian's cross compiler, against a sysroot of the
# arm64 -dev packages (scripts/cross-test.sh makes one), the binaries run under qemu-user.
# The sysroot comes as -DIFSVIEW_SYSROOT=DIR or in the environment variable of that name.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT IFSVIEW_SYSROOT)
  set(IFSVIEW_SYSROOT "$ENV{IFSVIEW_SYSROOT}")
endif()
if(NOT IFSVIEW_SYSROOT OR NOT EXISTS "${IFSVIEW_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "IFSVIEW_SYSROOT must name an arm64 sysroot (see scripts/cross-test.sh)")
endif()
# try_compile projects read this file again: hand the sysroot on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IFSVIEW_SYSROOT)

set(CMAKE_SYSROOT "${IFSVIEW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${IFSVIEW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${IFSVIEW_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${IFSVIEW_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${IFSVIEW_SYSROOT}/usr/share/pkgconfig")

# No binfmt_misc is needed: tests, discovery and build steps run the binaries through it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${IFSVIEW_SYSROOT}")
