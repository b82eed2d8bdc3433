#!/usr/bin/env bash
# The README's first command on a bare Debian 12: a fresh root made by
# mmdebstrap (variant apt: apt and nothing to build with) from this machine's
# own package sources, the source tree copied into it, and the command, read
# from README.md itself, run there under chroot. Its backup of a virtual card
# must equal the card. A step the command lacks (a package it does not
# install) fails here, not for the user.
set -euo pipefail
source_dir=$(realpath "${1:?usage: first_command_test.sh SOURCE_DIR}")
here=$(dirname "${BASH_SOURCE[0]}")
if [[ $(id -u) != 0 ]]; then
  echo "skipped: making a root and entering it with chroot needs root"
  exit 77
fi
if ! command -v mmdebstrap >/dev/null; then
  echo "skipped: mmdebstrap is missing (tools/install-deps.sh installs it)"
  exit 77
fi
source "$here/checks.sh"
work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root

# The first fenced sh block of the README is the first command.
command=$(awk '/^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$source_dir/README.md")
check "the README has a first command" test -n "$command"
echo "the first command: $command"

# This machine's own package sources, as apt reads them.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -s $file ]] && sources+=("$file")
done
mmdebstrap --variant=apt --quiet bookworm "$root" "${sources[@]}"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir "$root/src"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$root/src" -xf -
# A card with something on it, so the image is compared with real bytes.
head -c 64M /dev/urandom >"$root/tmp/demo-card.bin"

# /proc for the build and the program, mounted in a namespace of its own so
# it goes away with the run.
set +e
unshare --mount --propagation private -- /bin/sh -c '
  mount -t proc proc "$1/proc" && exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root XDG_SESSION_ID=brellow-first-command /bin/bash -c "cd /src && $2"' _ "$root" "$command"
status=$?
set -e
check "the first command ends with status 0" test "$status" = 0
check "its backup equals the card" cmp "$root/tmp/demo.img" "$root/tmp/demo-card.bin"
report_checks
