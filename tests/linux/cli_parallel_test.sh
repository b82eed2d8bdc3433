#!/usr/bin/env bash
# Runs of the real program side by side: each guards the card it uses, so a
# run on another card goes on while one holds its card, and a second run on
# the held card is refused at once, under any of the card's names. --list and
# --help answer meanwhile.
#
#   cli_parallel_test.sh PATH_TO_BRELLOW vcard   two virtual cards (sparse files)
#   cli_parallel_test.sh PATH_TO_BRELLOW loop    two loop devices (root; exit 77 without)
#
# The first run is a recovery held at its confirmation question: it holds its
# card's guard for as long as the test needs, without a race.
set -euo pipefail
brellow=${1:?usage: cli_parallel_test.sh PATH_TO_BRELLOW vcard|loop}
mode=${2:?usage: cli_parallel_test.sh PATH_TO_BRELLOW vcard|loop}
# A session of its own: nothing else the machine runs meets these runs.
export XDG_SESSION_ID="brellow-parallel-$$"

if [[ $mode == loop ]]; then
  if [[ $(id -u) != 0 ]] || ! command -v losetup >/dev/null; then
    echo "SKIP: needs root and losetup for loop devices"; exit 77
  fi
fi
work=$(mktemp -d)
loops=()
held=
cleanup() {
  [[ -n $held ]] && kill "$held" 2>/dev/null || true
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
status_of() { set +e; "$@"; echo $? >"$work/status"; set -e; }
said() { grep -qF -- "$2" "$1"; }
wait_for() {  # wait_for FILE TEXT: up to 30 s
  for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

size=$((48 * 1024 * 1024))
head -c "$size" /dev/urandom >"$work/a.bin"
head -c "$size" /dev/urandom >"$work/b.bin"
head -c "$size" /dev/urandom >"$work/c.bin"
cp "$work/a.bin" "$work/a.orig"
head -c "$size" /dev/urandom >"$work/other.img"

if [[ $mode == vcard ]]; then
  # Each process has its own world; a card is its file, whatever its number.
  card_a=(--vcard="file=$work/a.bin,letter=E,disk=1" --disk=1)
  card_a_again=(--vcard="file=$work/a.bin,letter=G,disk=3" --disk=3)
  card_b=(--vcard="file=$work/b.bin,letter=F,disk=2" --disk=2)
  card_c=(--vcard="file=$work/c.bin,letter=H,disk=4" --disk=4)
  c_device="$work/c.bin"
  listing=(--vcard="file=$work/a.bin,letter=E,disk=1" --vcard="file=$work/b.bin,letter=F,disk=2")
  a_device="$work/a.bin"
  b_source="$work/b.bin"
else
  a_device=$(losetup --find --show "$work/a.bin"); loops+=("$a_device")
  b_device=$(losetup --find --show "$work/b.bin"); loops+=("$b_device")
  c_device=$(losetup --find --show "$work/c.bin"); loops+=("$c_device")
  "$brellow" --list --json >"$work/list.json"
  disk_a=$(python3 -c 'import json,sys; print(next(d["disk"] for d in json.load(open(sys.argv[1])) if d["device"] == sys.argv[2]))' "$work/list.json" "$a_device")
  card_a=(--device="$a_device")
  card_a_again=(--disk="$disk_a")  # the same loop device under its drive number
  card_b=(--device="$b_device")
  card_c=(--device="$c_device")
  listing=()
  b_source="$b_device"
  check "both loop devices are listed, at their size" python3 - "$work/list.json" "$a_device" "$b_device" "$size" <<'EOF'
import json, sys
rows = {d["device"]: d for d in json.load(open(sys.argv[1]))}
sys.exit(not all(rows.get(dev, {}).get("size") == int(sys.argv[4]) for dev in sys.argv[2:4]))
EOF
  # The disk that holds / is never offered, when / is on a block device.
  root_source=$(findmnt -no SOURCE / || true)
  root_disk=
  if [[ -b $root_source ]]; then
    root_disk=$(lsblk -no PKNAME "$root_source" 2>/dev/null | head -n1 || true)
    [[ -n $root_disk ]] || root_disk=$(basename "$root_source")  # / on a whole disk
  fi
  if [[ -n $root_disk ]]; then
    check "the system disk is not listed" python3 -c 'import json,sys; sys.exit(any(d["device"] == "/dev/" + sys.argv[2] for d in json.load(open(sys.argv[1]))))' "$work/list.json" "$root_disk"
  fi
fi

# Card A held: a recovery waiting for its answer.
mkfifo "$work/answer"
"$brellow" "${card_a[@]}" --recover="$work/other.img" MODE=ALL <"$work/answer" 2>"$work/held.txt" &
held=$!
exec 3>"$work/answer"
check "the first run holds card A, asking" wait_for "$work/held.txt" "Do you continue this process?"

status_of "$brellow" "${card_a[@]}" --backup="$work/second.img" MODE=ALL 2>"$work/second.txt"
check "a second run on card A is refused with status 3" test "$(cat "$work/status")" = 3
check "it says the card is in use by another run" said "$work/second.txt" "is in use by another run of this program"
check "it leaves no image" test ! -e "$work/second.img"

status_of "$brellow" "${card_a_again[@]}" --backup="$work/again.img" MODE=ALL 2>"$work/again.txt"
check "card A under another name is refused too" test "$(cat "$work/status")" = 3
check "with the same words" said "$work/again.txt" "is in use by another run of this program"

status_of "$brellow" "${card_b[@]}" --backup="$work/b.img" --progress=json MODE=ALL >"$work/b.json" 2>"$work/b.txt"
check "a run on card B goes on meanwhile" test "$(cat "$work/status")" = 0
check "its image equals card B" cmp "$work/b.img" "$b_source"
b_sum=$(sha256sum <"$work/b.img" | cut -d' ' -f1)
check "its last JSON line is the result" python3 -c 'import json,sys; l=json.loads(open(sys.argv[1]).read().splitlines()[-1]); sys.exit(l != {"result": "done", "status": 0, "message": l["message"], "sha256": sys.argv[2], "cardSha256": sys.argv[2]})' "$work/b.json" "$b_sum"

status_of "$brellow" "${listing[@]}" --list --json >"$work/during.json"
check "--list answers meanwhile" test "$(cat "$work/status")" = 0
check "and still lists card A" python3 -c 'import json,sys; sys.exit(not any(d["device"] == sys.argv[2] for d in json.load(open(sys.argv[1]))))' "$work/during.json" "$a_device"
status_of "$brellow" --help >"$work/help.txt"
check "--help answers meanwhile" test "$(cat "$work/status")" = 0
check "and shows the switches" said "$work/help.txt" "--progress=auto|lines|json"

echo n >&3
exec 3>&-
set +e; wait "$held"; held_status=$?; set -e
held=
check "the first run, answered no, ends with status 3" test "$held_status" = 3
check "card A is unchanged" cmp "$a_device" "$work/a.orig"

# Both cards at once, and card A free again.
"$brellow" "${card_a[@]}" --backup="$work/a.img" MODE=ALL 2>"$work/a.txt" & first=$!
"$brellow" "${card_b[@]}" --backup="$work/b2.img" MODE=ALL 2>"$work/b2.txt" & second=$!
set +e; wait "$first"; first_status=$?; wait "$second"; second_status=$?; set -e
check "two backups at once: card A exits 0" test "$first_status" = 0
check "two backups at once: card B exits 0" test "$second_status" = 0
check "card A's image equals it" cmp "$work/a.img" "$a_device"
check "card B's image equals it" cmp "$work/b2.img" "$b_source"

# on_three_cards LABEL SWITCH...: one run per card (A, B and C), all at once,
# each of which must exit 0.
on_three_cards() {
  local label=$1 card i run_status
  shift
  local runs=()
  for card in a b c; do
    eval "args=(\"\${card_$card[@]}\")"
    "$brellow" "${args[@]}" "$@" 2>"$work/run_$card.txt" &
    runs+=($!)
  done
  for i in 0 1 2; do
    set +e; wait "${runs[$i]}"; run_status=$?; set -e
    check "$label: run $i exits 0" test "$run_status" = 0
  done
}

# One image onto three cards by three runs at once: each reads the image
# shared, and each card gets it whole.
on_three_cards "three recoveries of one image at once" --recover="$work/other.img" --yes MODE=ALL
check "card A holds the image" cmp "$a_device" "$work/other.img"
check "card B holds the image" cmp "$b_source" "$work/other.img"
check "card C holds the image" cmp "$c_device" "$work/other.img"

# Three compares at once find the cards equal to the image.
on_three_cards "three compares at once say equal" --compare="$work/other.img" MODE=ALL

# One byte changed on card B: the compare names its offset and leaves the card as it is.
offset=$((20 * 1024 * 1024 + 4097))
python3 - "$b_source" "$offset" <<'EOF'
import os, sys
fd = os.open(sys.argv[1], os.O_RDWR)
offset = int(sys.argv[2])
byte = os.pread(fd, 1, offset)[0]
os.pwrite(fd, bytes([byte ^ 0x5a]), offset)
os.fsync(fd)
os.close(fd)
EOF
cp "$b_source" "$work/b.changed"
status_of "$brellow" "${card_b[@]}" --compare="$work/other.img" --progress=json MODE=ALL >"$work/k.json" 2>"$work/k.txt"
check "a compare of the changed card exits 1" test "$(cat "$work/status")" = 1
check "it names the changed byte" said "$work/k.txt" "first at byte $offset "
check "its JSON result gives the offset and one chunk" python3 -c 'import json,sys; l=json.loads(open(sys.argv[1]).read().splitlines()[-1]); sys.exit(not (l["result"] == "differs" and l["firstDifference"] == int(sys.argv[2]) and l["differingChunks"] == 1))' "$work/k.json" "$offset"
check "card B is as it was before the compare" cmp "$b_source" "$work/b.changed"

report_checks
