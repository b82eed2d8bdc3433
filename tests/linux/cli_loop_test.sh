#!/usr/bin/env bash
# The program itself on real loop devices: a backup holds the device's bytes,
# a recovery puts them back, and a mounted file system keeps the card locked
# away until it is unmounted.
set -euo pipefail
brellow=${1:?usage: cli_loop_test.sh PATH_TO_BRELLOW}
if [[ $(id -u) != 0 ]] || ! command -v losetup >/dev/null; then
  echo "SKIP: needs root and losetup for loop devices"; exit 77
fi
work=$(mktemp -d)
loops=()
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
attach() { attached=$(losetup --find --show "$1"); loops+=("$attached"); }

size=$((48 * 1024 * 1024))
head -c $((size / 2)) /dev/urandom > "$work/card.bin"
{ yes "card sector text" || true; } | head -c $((size / 2)) >> "$work/card.bin"
truncate -s "$size" "$work/blank.bin"
attach "$work/card.bin"; card=$attached
attach "$work/blank.bin"; blank=$attached

# The whole card.
check "backup exits 0" "$brellow" --device="$card" --backup="$work/whole.img" MODE=ALL
check "backup equals the device" cmp "$card" "$work/whole.img"
check "recovery exits 0" "$brellow" --device="$blank" --recover="$work/whole.img" --yes MODE=ALL
check "recovered device equals the image" cmp "$blank" "$work/whole.img"

# The messages name a card by its device, or a virtual card by its file.
disk=$("$brellow" --list --json | python3 -c '
import json, sys
print(next((d["disk"] for d in json.load(sys.stdin) if d["device"] == sys.argv[1]), ""))' "$blank")
if [[ -n $disk ]]; then
  "$brellow" --disk="$disk" --recover="$work/whole.img" --yes MODE=ALL 2>"$work/named.txt"
  check "a drive number is said as its device" grep -q "^Data will be recovered in $blank (" "$work/named.txt"
  check "and the device holds the image" cmp "$blank" "$work/whole.img"
else
  echo "note: $blank is not among the drives the window lists; its number is not tried"
fi
cp "$work/card.bin" "$work/virtual.bin"
"$brellow" --vcard="file=$work/virtual.bin,disk=1" --disk=1 --recover="$work/whole.img" --yes MODE=ALL \
  2>"$work/named.txt"
check "a virtual card is said as its file" grep -q "^Data will be recovered in $work/virtual.bin (" "$work/named.txt"

# An SD layout: the leading part, then the card's last sector.
part=$((32 * 1024 * 1024))
check "sized backup exits 0" "$brellow" --device="$card" --backup="$work/part.img" SIZE=$part
head -c $((part - 512)) "$card" > "$work/expected.img"
tail -c 512 "$card" >> "$work/expected.img"
check "sized backup holds the layout" cmp "$work/part.img" "$work/expected.img"

# A mounted file system: the card is in use until it is unmounted.
mkfs.ext2 -q -F "$blank"
mkdir -p "$work/mnt"
mount "$blank" "$work/mnt"
set +e
"$brellow" --device="$blank" --backup="$work/mounted.img" MODE=ALL 2>"$work/said.txt"
status=$?
set -e
check "mounted card is refused with status 3" test "$status" = 3
check "the refusal says the card is in use, and why" grep -q "^The card $blank is in use: a mounted file system or another program holds it. Unmount it" "$work/said.txt"
check "no image is left behind" test ! -e "$work/mounted.img"
umount "$work/mnt"
check "unmounted card backs up" "$brellow" --device="$blank" --backup="$work/mounted.img" MODE=ALL
check "and equals the device" cmp "$blank" "$work/mounted.img"

report_checks
