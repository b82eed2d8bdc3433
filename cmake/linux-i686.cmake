# 32-bit x86 Linux with the host's multilib compiler (g++ -m32), i386 zlib and
# libcrypto (Debian: g++-multilib, lib32z1-dev, libssl-dev:i386). The programs run under
# qemu-i386-static (qemu-user-static), so no 32-bit kernel support is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# libcrypto comes from Debian's i386 architecture (libssl-dev:i386), whose
# configuration headers live in the i386 multiarch folder: searched after
# the system's own, so the multilib C library's headers stay first.
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter /usr/include/i386-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/include/i386-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The 32-bit libraries of a multilib host live in /usr/lib32.
set(CMAKE_LIBRARY_PATH /usr/lib32)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)
