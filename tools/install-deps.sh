#!/usr/bin/env bash
# Installs everything the builds, the tests and the benchmarks need, from
# Debian's packages. Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake make g++ googletest zlib1g-dev          # the Linux build and its tests
  nlohmann-json3-dev                            # the command line's JSON (header only, all builds)
  qt6-base-dev fonts-dejavu-core                # the Linux window (Qt 6 Widgets), its tests on the offscreen platform
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev  # the Windows builds
  g++-multilib lib32z1-dev qemu-user-static     # the 32-bit Linux build; its tests run under qemu
  wine wine64 xvfb xauth                        # running the Windows tests
  util-linux e2fsprogs dosfstools              # loop devices and file systems for the device tests
  libisal-dev                                   # the fast deflate engine (x86_64 Linux)
  pigz gzip coreutils isal                      # the benchmarks' references (isal: igzip)
  python3 unzip zip p7zip-full                  # resource checks; independent archive readers
  locales fonts-ipafont-gothic                  # the Windows program in Japanese under Wine
  imagemagick                                   # the README's pictures (tools/windriver/screenshots.sh)
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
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
