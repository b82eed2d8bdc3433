#!/usr/bin/env bash
# Archives the real program makes from cards whose pieces end at awkward
# places, read back by unzip, 7z and Python's zipfile: each must give the
# card's leading part and tail exactly.
#   compressed_readers_test.sh path/to/brellow
set -u
brellow=${1:?usage: $0 brellow}
for tool in unzip 7z python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_SESSION_ID=compressed-readers-$$
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name card-bytes card-type size-option leading-bytes tail-bytes
check() {
    local name=$1 size=$2 card=$3 option=$4 leading=$5 tail=$6
    local image=$work/$name.zip expected=$work/$name.expected
    python3 - "$work/$name.card" "$size" <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
random.seed(size)
chunk = bytearray()
while len(chunk) < 1 << 20:
    chunk += random.randbytes(3000) + b"sector of the sample card " * 40
with open(path, "wb") as f:
    written = 0
    while written < size:
        piece = bytes(chunk[written % 4096:][: min(len(chunk), size - written)])
        f.write(piece)
        written += len(piece)
PY
    "$brellow" --vcard="file=$work/$name.card,size=$size,letter=E" --disk=1 --card="$card" \
        --backup="$image" --compress "$option" >/dev/null 2>&1 || { fail "$name: backup failed"; return; }
    { head -c "$leading" "$work/$name.card"; tail -c "$tail" "$work/$name.card"; } >"$expected"
    local entry
    entry=$(unzip -Z1 "$image")
    unzip -p "$image" "$entry" | cmp -s - "$expected" || fail "$name: unzip differs"
    7z e -so "$image" 2>/dev/null | cmp -s - "$expected" || fail "$name: 7z differs"
    python3 -c '
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
assert z.read(z.namelist()[0]) == open(sys.argv[2], "rb").read()
' "$image" "$expected" || fail "$name: zipfile differs"
    echo "ok: $name"
}

MiB=1048576
check whole-chunks-and-a-sector $((33 * MiB + 512)) cfast MODE=ALL $((33 * MiB + 512)) 0
check leading-part-ends-at-the-tail $((40 * MiB)) sd SIZE=$((17 * MiB)) $((17 * MiB - 512)) 512
check a-single-chunk $((16 * MiB)) cfast MODE=ALL $((16 * MiB)) 0
exit $((failures != 0))
