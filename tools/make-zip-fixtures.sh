#!/usr/bin/env bash
# Makes the small archives in tests/data/zip/ with other tools, for the local
# header reader's tests. The results are committed; run this again only to
# change them, then update the table in tests/zip_reader_test.cpp.
#
# Needs python3 and zip (Debian: python3, zip).
#
# For every archive whose one entry is the sample, <archive>.data holds the
# entry's bytes as stored (deflated or not), cut out where Python found them
# and checked by inflating them: the test compares the bytes at the reader's
# data offset with it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/tests/data/zip
mkdir -p "$out"
rm -f "$out"/*.zip "$out"/*.deflate "$out"/*.data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

# 4 KiB of text the deflate stream shrinks: the same content in every archive.
python3 -c '
import sys
sys.stdout.write("".join("sector %04d of the sample card\n" % i for i in range(140))[:4096])
' > "$work/card.bin.0"
touch -d '2024-05-17 13:45:30' "$work/card.bin.0"

python3 - "$work/card.bin.0" "$out" <<'PY'
import sys, zipfile
content = open(sys.argv[1], "rb").read()
out = sys.argv[2]
def info():
    entry = zipfile.ZipInfo("card.bin.0", date_time=(2024, 5, 17, 13, 45, 30))
    entry.compress_type = zipfile.ZIP_DEFLATED
    return entry
with zipfile.ZipFile(out + "/py-deflated.zip", "w") as z:
    z.writestr(info(), content, compress_type=zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(out + "/py-stored.zip", "w") as z:
    z.writestr(info(), content, compress_type=zipfile.ZIP_STORED)
with zipfile.ZipFile(out + "/py-zip64.zip", "w", compression=zipfile.ZIP_DEFLATED) as z:
    with z.open(info(), "w", force_zip64=True) as entry:
        entry.write(content)
# A text of 4000 bytes: an archive, but no card image.
with zipfile.ZipFile(out + "/py-text.zip", "w") as z:
    z.writestr(info(), content[:4000], compress_type=zipfile.ZIP_DEFLATED)
PY

# Info-ZIP: an ordinary archive (sizes in the header, extra fields of its
# own), one with data descriptors forced, and one streamed to a pipe.
(cd "$work" && zip -q "$out/infozip.zip" card.bin.0)
(cd "$work" && zip -q -fd "$out/infozip-fd.zip" card.bin.0)
zip -q - - < "$work/card.bin.0" | cat > "$out/infozip-pipe.zip"
# Stored (zip -0), ZIP64 forced (its block behind the UT and ux blocks), two
# entries, and a folder's entry ahead of the image.
(cd "$work" && zip -q -0 "$out/infozip-stored.zip" card.bin.0)
(cd "$work" && zip -q -fz "$out/infozip-zip64.zip" card.bin.0)
(cd "$work" && cp card.bin.0 second.bin && zip -q "$out/infozip-two.zip" card.bin.0 second.bin)
(cd "$work" && mkdir -p card && cp card.bin.0 card/ && zip -q -r "$out/infozip-dir.zip" card)

# Cut out and check the stored bytes of every archive whose one entry is the
# sample.
python3 - "$out" "$work/card.bin.0" <<'PY'
import struct, sys, zlib, zipfile, os
out, content = sys.argv[1], open(sys.argv[2], "rb").read()
for name in sorted(os.listdir(out)):
    if not name.endswith(".zip"):
        continue
    path = os.path.join(out, name)
    raw = open(path, "rb").read()
    entries = zipfile.ZipFile(path).infolist()
    entry = entries[0]
    flags, method = struct.unpack_from("<HH", raw, 6)
    n, e = struct.unpack_from("<HH", raw, 26)
    start = 30 + n + e
    print("%-20s method %d  flags %#06x  entries %d  name %-12r extra %3d  data at %3d  U %d  Z %d" %
          (name, method, flags, len(entries), raw[30:30 + n].decode(), e, start,
           entry.file_size, entry.compress_size))
    if len(entries) != 1 or entry.file_size != len(content):
        continue
    data = raw[start:start + entry.compress_size]
    assert (zlib.decompress(data, -15) if method == 8 else data) == content, name
    open(path[:-4] + ".data", "wb").write(data)
PY
ls -l "$out"
