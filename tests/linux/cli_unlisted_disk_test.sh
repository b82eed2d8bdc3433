#!/usr/bin/env bash
# A disk the list does not offer (the system disk above all) is refused by
# name with status 3 when named by number or by path, and the run never opens
# any disk for writing: the system calls are watched with strace. A loop
# device stands for a card the list does offer, to show the watch sees writes.
set -euo pipefail
brellow=$(realpath "${1:?usage: cli_unlisted_disk_test.sh PATH_TO_BRELLOW}")
here=$(dirname "${BASH_SOURCE[0]}")
if [[ $(id -u) != 0 ]] || ! command -v strace >/dev/null || ! command -v losetup >/dev/null; then
  echo "skipped: needs root, strace and losetup"
  exit 77
fi
source "$here/checks.sh"
work=$(mktemp -d)
loop=
cleanup() {
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 64M "$work/card.bin"
loop=$(losetup --find --show "$work/card.bin")
export XDG_SESSION_ID="brellow-unlisted-$$"

# The disks of the list, by number, as --list --json gives them.
listed=$("$brellow" --list --json | python3 -c '
import json, sys
print(" ".join(str(d["disk"]) for d in json.load(sys.stdin)))')
# Opens of block devices for writing, from strace's log.
opens_for_writing() {
  grep -E 'open(at)?\(.*"/dev/[^"]+".*O_(RDWR|WRONLY)' "$1" | grep -vE '"/dev/(null|tty|pts/|shm/)' || true
}
run_watched() {  # run_watched NAME EXPECTED_STATUS SWITCHES...
  local name=$1 expected=$2
  shift 2
  set +e
  (cd "$work" && strace -f -qq -e trace=open,openat -o "$work/trace.txt" "$brellow" "$@") \
    >"$work/out.txt" 2>&1
  local status=$?
  set -e
  check "$name: status $expected" test "$status" = "$expected"
  check "$name: no disk opened for writing" test -z "$(opens_for_writing "$work/trace.txt")"
}

# Every number the list does not offer, the system disk's among them.
system_disk=$(findmnt -no SOURCE / 2>/dev/null || true)
for n in 0 1 2 3 4 5 6 7 8 9; do
  [[ " $listed " == *" $n "* ]] && continue
  run_watched "backup of unlisted disk $n" 3 --disk="$n" --backup="$work/x.img" SIZE=1048576
  check "backup of unlisted disk $n: refused by name" \
    grep -qE "not one of the drives this program lists|is the system disk" "$work/out.txt"
  run_watched "recovery onto unlisted disk $n" 3 --disk="$n" --recover="$work/card.bin" --yes MODE=ALL
done
if [[ -b $system_disk ]]; then
  run_watched "backup of the system disk by path" 3 --device="$system_disk" --backup="$work/x.img" SIZE=1048576
fi
check "no image was made" test ! -e "$work/x.img"

# A listed card: the watch does see a recovery open it for writing, and a
# backup open it for reading only.
run_watched "backup of the listed loop device" 0 --device="$loop" --backup="$work/y.img" MODE=ALL
truncate -s 64M "$work/z.img"
set +e
(cd "$work" && strace -f -qq -e trace=open,openat -o "$work/trace.txt" "$brellow" \
  --device="$loop" --recover="$work/z.img" --yes MODE=ALL) >"$work/out.txt" 2>&1
set -e
check "the recovery opened the loop device for writing" \
  grep -qE "open(at)?\(.*\"$loop\".*O_RDWR" "$work/trace.txt"
report_checks
