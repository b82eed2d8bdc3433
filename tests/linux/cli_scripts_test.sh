#!/usr/bin/env bash
# The real program as a script drives it: under --progress=json every exit ends
# with its result line, usage errors included; the recovery's question ends its
# line and a "no" says that nothing was done; a card is named by the id that
# --list --json gives it (a virtual card's file; as root, a loop device's
# /dev/disk/by-id link, made here as udev would) and goes through the same
# checks as under its device name. Each row checks what is on the card after.
set -euo pipefail
brellow=$(realpath "${1:?usage: cli_scripts_test.sh PATH_TO_BRELLOW}")
export XDG_SESSION_ID="brellow-scripts-$$"
work=$(mktemp -d)
loops=()
made=()  # links and folders this test made under /dev, removed in reverse
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
  for ((i = ${#made[@]} - 1; i >= 0; i--)); do
    if [[ -L ${made[i]} ]]; then rm -f "${made[i]}"; else rmdir "${made[i]}" 2>/dev/null || true; fi
  done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# FILE KEY: the key's value in the last line of FILE, which must be JSON.
last() { python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).read().splitlines()[-1])[sys.argv[2]])' "$1" "$2"; }
only_result_line() { [[ $(wc -l <"$1") == 1 ]] && [[ $(last "$1" result) == usage ]]; }
same() { cmp -s "$1" "$2"; }

mib=$((1024 * 1024))
size=$((40 * mib))
head -c "$size" /dev/urandom >"$work/card.bin"
head -c "$size" /dev/urandom >"$work/image.img"
cp "$work/card.bin" "$work/card.orig"
vcard=(--vcard="file=$work/card.bin,letter=E,disk=1")

# Usage errors under --progress=json: NAME|SWITCHES|TEXT IN THE MESSAGE
usage_rows=(
  "a switch twice|--disk=1 --disk=1 --recover=$work/image.img --yes|--disk is given twice"
  "--compress with a recovery|--disk=1 --recover=$work/image.img --yes --compress|--compress goes with --backup"
  "--yes with a backup|--disk=1 --backup=$work/b.img --yes|--yes goes with --recover"
  "an unknown switch|--disk=1 --recover=$work/image.img --yes --frobnicate|unknown switch --frobnicate"
  "a mistyped size|--disk=1 --recover=$work/image.img --yes MODE=all|exactly MODE=ALL or SIZE=<bytes>"
)
for row in "${usage_rows[@]}"; do
  IFS='|' read -r name switches text <<<"$row"
  set +e
  # shellcheck disable=SC2086
  "$brellow" "${vcard[@]}" $switches --progress=json >"$work/out.json" 2>"$work/said.txt"
  status=$?
  set -e
  check "$name: status 2" test "$status" = 2
  check "$name: one line on standard output, the result" only_result_line "$work/out.json"
  check "$name: its status is 2" test "$(last "$work/out.json" status)" = 2
  check "$name: its message says why" grep -qF -- "$text" <(last "$work/out.json" message)
  check "$name: the card is as it was" same "$work/card.bin" "$work/card.orig"
done
set +e
"$brellow" --vcard="file=$work/missing.bin,disk=1" --disk=1 --recover="$work/image.img" --yes \
  --progress=json MODE=ALL >"$work/out.json" 2>/dev/null
status=$?
set -e
check "a virtual card that cannot be attached: status 2" test "$status" = 2
check "a virtual card that cannot be attached: the result line" only_result_line "$work/out.json"
check "a virtual card that cannot be attached: no card file is made" test ! -e "$work/missing.bin"

# The question: NAME|INPUT|STATUS|RESULT|CARD AFTERWARDS (card or image)
question_rows=(
  "answered no|n|3|refused|card"
  "the input ends|<eof>|3|refused|card"
  "answered yes|y|0|done|image"
)
for row in "${question_rows[@]}"; do
  IFS='|' read -r name input want result after <<<"$row"
  cp "$work/card.orig" "$work/card.bin"
  set +e
  if [[ $input == "<eof>" ]]; then
    "$brellow" "${vcard[@]}" --disk=1 --recover="$work/image.img" --progress=json MODE=ALL \
      </dev/null >"$work/out.json" 2>"$work/said.txt"
  else
    printf '%s\n' "$input" | "$brellow" "${vcard[@]}" --disk=1 --recover="$work/image.img" \
      --progress=json MODE=ALL >"$work/out.json" 2>"$work/said.txt"
  fi
  status=$?
  set -e
  check "$name: status $want" test "$status" = "$want"
  check "$name: the result line says $result" test "$(last "$work/out.json" result)" = "$result"
  check "$name: the question ends its line" grep -qx 'Do you continue this process? \[y/N\] ' "$work/said.txt"
  if [[ $after == card ]]; then
    check "$name: the result says nothing was done" \
      grep -q "nothing was done" <(last "$work/out.json" message)
    check "$name: the card is as it was" same "$work/card.bin" "$work/card.orig"
  else
    check "$name: the card holds the image" same "$work/card.bin" "$work/image.img"
  fi
done
cp "$work/card.orig" "$work/card.bin"

# A virtual card's id is its whole path: a script that lists from one folder
# with the card as disk 3 names it later from another, where it is disk 7.
(cd "$work" && "$brellow" --vcard="file=card.bin,disk=3" --list --json) >"$work/list.json"
id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["id"])' "$work/list.json")
check "a virtual card's id is its whole path" test "$id" = "$work/card.bin"
(cd / && "$brellow" --vcard="file=$work/card.bin,disk=7" --device="$id" --backup="$work/by-id.img" \
  MODE=ALL 2>/dev/null)
check "--device= takes the id wherever the card is numbered" same "$work/by-id.img" "$work/card.bin"

# A loop device under a by-id link, as udev names a reader's card.
if [[ $(id -u) != 0 ]] || ! command -v losetup >/dev/null || ! command -v mkfs.ext2 >/dev/null; then
  echo "note: not root, or no losetup or mkfs.ext2: no by-id rows"
  report_checks; exit
fi
for part in /dev/disk /dev/disk/by-id; do
  [[ -d $part ]] || { mkdir "$part" && made+=("$part"); }
done
loop=$(losetup --find --show "$work/card.bin"); loops+=("$loop")
link="/dev/disk/by-id/usb-Brellow_Test_$$-0:0"
ln -s "../../${loop#/dev/}" "$link"; made+=("$link")

"$brellow" --list --json >"$work/list.json"
listed_id=$(python3 -c '
import json, sys
print(next((d["id"] for d in json.load(open(sys.argv[1])) if d["device"] == sys.argv[2]), "unlisted"))' \
  "$work/list.json" "$loop")
if [[ $listed_id == unlisted ]]; then
  echo "note: $loop is not among the drives the window lists; its id is not read from the list"
else
  check "the loop device's id is its by-id link" test "$listed_id" = "$link"
fi
"$brellow" --device="$link" --backup="$work/loop.img" MODE=ALL 2>/dev/null
check "a backup through the by-id link holds the device" same "$work/loop.img" "$loop"
"$brellow" --device="$link" --recover="$work/image.img" --yes MODE=ALL 2>"$work/said.txt"
check "a recovery through the by-id link writes the device" same "$loop" "$work/image.img"
check "the question names the card as given" grep -qF "Data will be recovered in $link (" "$work/said.txt"

# The same link to a card that holds the current directory: refused as the
# device itself would be, and the card stays as it was.
mkfs.ext2 -q -F "$loop"
cp "$loop" "$work/card.ext2"
mkdir -p "$work/mnt"
mount -o ro "$loop" "$work/mnt"
set +e
(cd "$work/mnt" && "$brellow" --device="$link" --recover="$work/image.img" --yes --progress=json \
  MODE=ALL >"$work/out.json" 2>/dev/null)
status=$?
set -e
umount "$work/mnt"
check "the current directory's card by its link: status 3" test "$status" = 3
if [[ $listed_id != unlisted ]]; then
  check "the current directory's card by its link: refused as protected" \
    grep -q "holds the current directory" <(last "$work/out.json" message)
fi
check "the current directory's card by its link: the card is as it was" same "$loop" "$work/card.ext2"

report_checks
