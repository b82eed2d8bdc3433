#!/usr/bin/env bash
# The archives we write, in both forms, checked by the readers our users
# have: unzip, 7z and Python's zipfile. Each must find one intact entry named
# after the image file plus ".0", holding exactly the sample data.
#   zip_tools_test.sh [EMULATOR] path/to/brellow_zip_sample_writer
set -u
(($#)) || { echo "usage: $0 [EMULATOR] brellow_zip_sample_writer"; exit 2; }
writer=("$@")
for tool in unzip 7z python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (Debian packages: unzip p7zip-full python3)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

check_form() {
    local form=$1 flag=$2
    local before=$failures
    local image=$work/card-$form.img sample=$work/sample-$form entry=card-$form.img.0
    "${writer[@]}" $flag "$image" "$sample" 3000000 || { fail "$form: the writer failed"; return; }

    local listing
    listing=$(unzip -t "$image" 2>&1)
    grep -Eq "testing: $entry +OK" <<<"$listing" && grep -q "No errors detected" <<<"$listing" ||
        fail "$form: unzip -t: $listing"
    [[ $(unzip -Z1 "$image") == "$entry" ]] || fail "$form: unzip lists $(unzip -Z1 "$image")"
    unzip -p "$image" "$entry" | cmp -s - "$sample" || fail "$form: unzip -p differs from the sample"

    listing=$(7z t "$image" 2>&1)
    grep -q "Everything is Ok" <<<"$listing" || fail "$form: 7z t: $listing"
    7z l -slt "$image" | grep -qx "Path = $entry" || fail "$form: 7z does not list $entry"

    python3 - "$image" "$sample" "$entry" "$form" <<'PY' || fail "$form: Python's zipfile"
import sys, zipfile
image, sample, entry, form = sys.argv[1:]
with zipfile.ZipFile(image) as z:
    assert z.testzip() is None, "bad CRC"
    assert z.namelist() == [entry], z.namelist()
    assert z.read(entry) == open(sample, "rb").read(), "content differs"
    extra = z.infolist()[0].extra
    assert (extra[:4] == b"\x01\x00\x10\x00") == (form == "zip64"), extra
PY
    ((failures == before)) && echo "ok: $form form read by unzip, 7z and zipfile"
}

check_form 32bit ""
check_form zip64 --zip64
exit $((failures != 0))
