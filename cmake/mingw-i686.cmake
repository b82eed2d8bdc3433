set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# Our code for every processor Windows 5.1 SP3 runs on, P5-class and Vortex86
# boards too: no CMOV, FCMOV, FCOMI or FUCOMI (P6), no MMX or SSE. The
# compiler's own default is pentiumpro, and the toolchain's prebuilt run-time
# libraries are built for it (tools/p6-prebuilt-libraries.txt).
set(CMAKE_C_FLAGS_INIT "-march=i586")
set(CMAKE_CXX_FLAGS_INIT "-march=i586")
# zlib is built with these flags from Debian's source (tools/windows-sources.sh
# unpacks it here; cmake/zlib-from-source.cmake builds it), not taken from
# Debian's MinGW zlib, which is built for pentiumpro.
set(BRELLOW_ZLIB_SOURCE /usr/local/src/brellow/zlib CACHE PATH
    "A zlib source tree built with this build's flags in place of the system's zlib")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run under wine32, its loader through the registered qemu-i386 (the script
# picks wine32 for an i686 program, and exits 77 where it cannot run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/run-wine-tests.sh)
