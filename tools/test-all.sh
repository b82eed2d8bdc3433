#!/usr/bin/env bash
# Installs every dependency, builds the Linux program and both Windows
# programs, and runs every test: the Linux ones natively (loop devices need
# root) and again as 32-bit programs under qemu, the x86_64 Windows ones under
# Wine on a virtual display. The i686 Windows programs, the ones users get,
# have their imports and instructions checked and run under wine32, its loader
# through the qemu-i386 that tools/install-deps.sh registers (this kernel runs
# no 32-bit code itself); BRELLOW_WINE32=0 leaves those runs out.
# Last, the i686 release is built a second time in another folder: the two
# zips must be the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) == 0 ]]; then tools/install-deps.sh; else sudo tools/install-deps.sh; fi

# One virtual display for every Windows test.
xvfb_pid=
stop_display() { [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null; true; }
trap stop_display EXIT
if [[ -z ${DISPLAY:-} ]]; then
  source tools/xvfb.sh
  start_xvfb 99
fi

cmake --preset linux
cmake --build --preset linux
ctest --preset linux

# The same code with 32-bit pointers and size_t: built with g++ -m32, its tests
# run under qemu-i386-static (this kernel runs no 32-bit programs itself).
cmake --preset linux-i686
cmake --build --preset linux-i686
ctest --preset linux-i686

cmake --preset mingw-i686
cmake --build --preset mingw-i686
# Imports and instructions: nothing Windows 5.1 SP3 or a P5 lacks; under
# wine32 the window end to end and the suites where 32 bits matter, in one
# Wine session.
tools/wine32-session.sh ctest --preset mingw-i686

cmake --preset mingw-x64
cmake --build --preset mingw-x64
ctest --preset mingw-x64

# What users download: stripped, statically linked release programs, packed
# with their README and SHA-256 sums into build/dist/.
for release in release-i686 release-x64; do
  cmake --preset "$release"
  cmake --build --preset "$release"
  if [[ $release == release-i686 ]]; then
    tools/wine32-session.sh ctest --preset "$release"
  else
    ctest --preset "$release"
  fi
done

# Reproducible packages: the i686 release built again from scratch, in another
# folder and at another time, is the same zip, byte for byte (the programs'
# time stamps and the zip's dates are the commit's). It costs one more release
# build of one architecture (a few minutes on two cores); the x86_64 package
# is made by the same rules.
again=build/rel-i686-again
rm -rf "$again" build/dist-again
cmake --preset release-i686 -B "$again" -DBRELLOW_DIST_DIR="$PWD/build/dist-again" >/dev/null
cmake --build "$again" --target dist -j 2 >/dev/null
for zip in build/dist-again/Brellow-*-windows-i686.zip; do
  if cmp "build/dist/${zip##*/}" "$zip"; then
    echo "reproducible: $(cut -d' ' -f1 "$zip.sha256")  ${zip##*/}, built twice"
  else
    echo "not reproducible: ${zip##*/} differs between $PWD/build/rel-i686 and $again" >&2
    exit 1
  fi
done
rm -rf "$again" build/dist-again
