#!/usr/bin/env bash
# The checksum file of a backup, read by the real sha256sum: raw and
# compressed images, names with spaces, UTF-8 and a line feed,
# a virtual card and, as root, a real loop device; the JSON result line's
# sums; and a stopped backup that leaves the old image's sum as it was.
#
#   cli_checksum_test.sh PATH_TO_BRELLOW
set -euo pipefail
brellow=${1:?usage: cli_checksum_test.sh PATH_TO_BRELLOW}
export XDG_SESSION_ID="brellow-checksum-$$"
work=$(mktemp -d)
running=
loop=
cleanup() {
  [[ -n $running ]] && kill -9 "$running" 2>/dev/null || true
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

mib=$((1024 * 1024))
mkdir "$work/images" "$work/moved"
head -c $((40 * mib)) /dev/urandom >"$work/card.bin"
vcard=(--vcard="file=$work/card.bin,letter=E,disk=1" --disk=1)

# sha256sum -c in the image's folder, on the sidecar alone.
accepted() (cd "$(dirname "$1")" && sha256sum --quiet -c "$(basename "$1").sha256")
rejected() { ! accepted "$1" >/dev/null 2>&1; }
# The JSON result line's key equals sha256sum of the file.
json_sum_is() {  # json_sum_is JSONFILE KEY FILE
  local want
  want=$(sha256sum <"$3" | cut -d' ' -f1)
  python3 -c 'import json,sys; l=json.loads(open(sys.argv[1]).read().splitlines()[-1]); sys.exit(l.get(sys.argv[2]) != sys.argv[3])' "$1" "$2" "$want"
}

# A line feed takes sha256sum's escaped form. (So would a backslash, but the
# program takes one for a folder's end on every system.)
names=("plain.img" "with space é カード.img" $'line\nfeed.img')
for compress in "" --compress; do
  for name in "${names[@]}"; do
    image="$work/images/${compress:+z-}$name"
    shown=$(printf '%q' "$(basename "$image")")
    "$brellow" "${vcard[@]}" --backup="$image" $compress --progress=json MODE=ALL \
      >"$work/result.json" 2>"$work/said.txt"
    check "$shown: sha256sum -c accepts its sidecar" accepted "$image"
    check "$shown: the JSON line's sha256 is the file's" json_sum_is "$work/result.json" sha256 "$image"
    check "$shown: its cardSha256 is the card's" json_sum_is "$work/result.json" cardSha256 "$work/card.bin"
  done
done
check "a name with a line feed takes the escaped form" \
  grep -q '^\\[0-9a-f]\{64\}  line\\nfeed.img$' "$work/images/line"*.sha256
check "nothing partial is left" test -z "$(find "$work" -name '*.partial*')"

# The pair moves together: the sidecar names the file, not its folder.
mv "$work/images/plain.img" "$work/images/plain.img.sha256" "$work/moved/"
check "a moved pair still checks" accepted "$work/moved/plain.img"
printf 'x' | dd of="$work/moved/plain.img" bs=1 seek=$((20 * mib)) conv=notrunc status=none
check "a changed byte fails the check" rejected "$work/moved/plain.img"

# A stopped backup over an old image: the old image and its sum stay.
"$brellow" "${vcard[@]}" --backup="$work/old.img" MODE=ALL 2>/dev/null
cp "$work/old.img.sha256" "$work/old-sum.copy"
# A card that reads 16 MiB a second is still being read when it is stopped.
truncate -s 1G "$work/big.bin"
"$brellow" --vcard="file=$work/big.bin,letter=E,disk=1,rate=16777216" --disk=1 --backup="$work/old.img" \
  --overwrite --progress=json MODE=ALL >"$work/stop.json" 2>/dev/null &
running=$!
for _ in $(seq 100); do [[ -s $work/stop.json ]] && break; sleep 0.1; done
kill -INT "$running"
set +e; wait "$running"; stop_status=$?; set -e
running=
check "stopped: status 4" test "$stop_status" = 4
check "stopped: the old sidecar is as it was" cmp -s "$work/old.img.sha256" "$work/old-sum.copy"
check "stopped: and still checks the old image" accepted "$work/old.img"
check "stopped: no sum in the result line" python3 -c 'import json,sys; l=json.loads(open(sys.argv[1]).read().splitlines()[-1]); sys.exit("sha256" in l)' "$work/stop.json"
check "stopped: nothing partial is left" test -z "$(find "$work" -name '*.partial*')"

# A real device: its bytes summed on the way, raw and compressed.
if [[ $(id -u) == 0 ]] && command -v losetup >/dev/null; then
  loop=$(losetup --find --show "$work/card.bin")
  for compress in "" --compress; do
    image="$work/loop${compress:+-z}.img"
    "$brellow" --device="$loop" --backup="$image" $compress --progress=json MODE=ALL \
      >"$work/loop.json" 2>/dev/null
    check "loop device${compress:+, compressed}: sha256sum -c accepts the sidecar" accepted "$image"
    check "loop device${compress:+, compressed}: cardSha256 is the device's" \
      json_sum_is "$work/loop.json" cardSha256 "$loop"
  done
else
  echo "note: not root or no losetup, so no loop device rows"
fi

report_checks
