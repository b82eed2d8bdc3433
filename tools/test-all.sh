#!/usr/bin/env bash
# Installs every dependency, builds the Linux program and both Windows
# programs, and runs every test: the Linux ones natively (loop devices need
# root) and again as 32-bit programs under qemu, the x86_64 Windows ones under
# Wine on a virtual display. The i686 Windows program is built, linked and its
# imports checked; it cannot run on these machines.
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
ctest --preset mingw-i686   # its import table: nothing Windows 5.1 SP3 lacks

cmake --preset mingw-x64
cmake --build --preset mingw-x64
ctest --preset mingw-x64

# What users download: stripped, statically linked release programs, packed
# with their README and SHA-256 sums into build/dist/.
for release in release-i686 release-x64; do
  cmake --preset "$release"
  cmake --build --preset "$release"
  ctest --preset "$release"
done
