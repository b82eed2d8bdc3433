#!/usr/bin/env bash
# Installs everything the builds, the tests and the benchmarks need, from
# Debian's packages; with --program only what the build of the Linux program
# needs (the README's first command). Only what is missing is installed. Run as
# root, or it runs itself again through sudo.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
if [[ $(id -u) != 0 ]]; then
  command -v sudo >/dev/null || { echo "$0: run it as root (there is no sudo here)" >&2; exit 1; }
  exec sudo "$0" "$@"
fi
program_packages=(
  cmake make g++ zlib1g-dev                     # the compiler and the build
  nlohmann-json3-dev libssl-dev                 # the command line's JSON; SHA-256 (libcrypto)
  liblzma-dev libzstd-dev libbz2-dev            # reading xz, zstd and bzip2 images
)
# The fast deflate engine, where Debian builds it.
[[ $(dpkg --print-architecture) != amd64 ]] || program_packages+=(libisal-dev)
packages=("${program_packages[@]}")
[[ ${1:-} == --program ]] || packages+=(
  cmake make g++ googletest zlib1g-dev          # the Linux build and its tests
  nlohmann-json3-dev                            # the command line's JSON (header only, all builds)
  qt6-base-dev fonts-dejavu-core                # the Linux window (Qt 6 Widgets), its tests on the offscreen platform
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev  # the Windows builds
  nasm                                          # ISA-L's assembly, for the x86_64 Windows builds
  dpkg-dev                                      # unpacks the sources the Windows builds compile (zlib, ISA-L)
  libssl-dev                                    # SHA-256 (libcrypto) for the Linux build
  g++-multilib lib32z1-dev qemu-user-static     # the 32-bit Linux build; its tests run under qemu
  libssl-dev:i386                               # its libcrypto: Debian has no lib32 package of it
  wine wine64 xvfb xauth                        # running the Windows tests
  xdotool                                       # playing the Linux window on Xvfb
  mmdebstrap                                    # the README's first command, tried in a fresh Debian root
  dpkg-dev help2man lintian desktop-file-utils appstream bash-completion  # the .deb and its checks
  util-linux e2fsprogs dosfstools              # loop devices and file systems for the device tests
  strace                                        # watching which disks a refused run opens
  libisal-dev                                   # the fast deflate engine (x86_64 Linux)
  liblzma-dev libzstd-dev libbz2-dev            # reading .xz, .zst and .bz2 images (Linux)
  xz-utils zstd bzip2 lbzip2                    # the tests' and benchmarks' makers of those files
  pigz gzip coreutils isal                      # the benchmarks' references (isal: igzip)
  python3 unzip zip p7zip-full                  # resource checks; independent archive readers
  locales fonts-ipafont-gothic                  # the Windows program in Japanese under Wine; the Linux window's
                                                # texts test in ja_JP.UTF-8
  imagemagick                                   # the README's pictures (tools/windriver/screenshots.sh)
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  # The i386 packages come from Debian's i386 architecture beside the host's.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
[[ ${1:-} != --program ]] || exit 0
# The Japanese user-interface tests run the Windows program in this locale. It
# is registered in /etc/locale.gen, the list from which an upgrade of the
# locales package compiles every locale anew; one made by hand alone would be
# wiped by that upgrade.
if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  if grep -qx '# *ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  else
    echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
  fi
fi
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  locale-gen
fi
# The sources the Windows builds compile: zlib (i686, for i586), ISA-L (x86_64).
"$(dirname "$0")/windows-sources.sh"
# The shipped i686 programs run under wine32, whose loader is an i386 program,
# and this kernel may run no 32-bit code: it hands i386 programs to a
# qemu-i386 once that is registered in binfmt_misc. Debian registers no qemu
# for the host's own family, and its own qemu (7.2) starts each 32-bit Wine
# process for minutes, so the qemu-i386 of bookworm-backports (10.0) is
# fetched into /opt/brellow-qemu and registered here (tools/wine32.sh), in
# place of an i386 registration older than qemu 8, and before wine32 is
# installed, whose i386 packages run their own helpers as they are set up.
# The other registrations are left alone.
# BRELLOW_WINE32=0 leaves all of this out, and those runs skip themselves.
source "$(dirname "$0")/wine32.sh"
if [[ ${BRELLOW_WINE32:-1} != 0 ]]; then
  register_i386_interpreter || true
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    ((${#missing[@]})) || apt-get update
    apt-get install -y --no-install-recommends wine32:i386
  fi
fi
