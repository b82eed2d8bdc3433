#!/usr/bin/env bash
# The compressed files people download, made by the real gzip, pigz, xz,
# zstd, bzip2 and lbzip2, written onto a card by the real program: each good
# file exactly, and no damaged, cut or mismatched one changes a byte of the
# card. Every row asserts the exit status, the message and the card.
#
#   compressed_images_test.sh PATH_TO_BRELLOW
set -euo pipefail
brellow=${1:?usage: compressed_images_test.sh PATH_TO_BRELLOW}
export XDG_SESSION_ID="brellow-compressed-images-$$"
for tool in gzip pigz xz zstd bzip2 lbzip2 python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
status_of() { set +e; "$@" >"$work/out" 2>&1; echo $? >"$work/status"; set -e; }
status_is() { [[ $(cat "$work/status") == "$1" ]] || { cat "$work/out"; false; }; }
said() { grep -qF -- "$1" "$work/out" || { cat "$work/out"; false; }; }
said_either() { grep -qF -e "$1" -e "$2" "$work/out" || { cat "$work/out"; false; }; }

mib=$((1024 * 1024))
size=$((24 * mib))
card="$work/card.bin"
vcard=(--vcard="file=$card,disk=1" --disk=1)
# A 32 MiB card full of old data, so that any byte written shows.
python3 -c 'import random,sys; sys.stdout.buffer.write(random.Random(7).randbytes(32*1024*1024))' \
  >"$work/old-card"
before=$(sha256sum "$work/old-card" | cut -d' ' -f1)
new_card() { cp "$work/old-card" "$card"; }
card_untouched() { [[ $(sha256sum "$card" | cut -d' ' -f1) == "$before" ]]; }
card_holds() { cmp -n "$(stat -c %s "$1")" "$card" "$1"; }

# The image: a card's worth of real files.
tar cf - -C /usr lib 2>/dev/null | head -c $size >"$work/image.raw" || true
head -c $((size / 2)) "$work/image.raw" >"$work/first.raw"
tail -c $((size / 2)) "$work/image.raw" >"$work/second.raw"

# Damage by hand: flip (xor 0xff) the byte at OFFSET (negative: from the end).
flip() {  # flip FILE OFFSET
  python3 - "$1" "$2" <<'PY'
import sys
path, at = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, 'rb').read())
data[at] ^= 0xFF
open(path, 'wb').write(data)
PY
}
cut_to() { truncate -s "$2" "$1"; }  # cut_to FILE BYTES

declare -A make=(
  [gzip]='gzip -1 -c' [pigz]='pigz -1 -c' [xz]='xz -1 -T2 --block-size=4MiB -c'
  [zstd]='zstd -q -1 -c' [bzip2]='bzip2 -1 -c' [lbzip2]='lbzip2 -1 -c'
)
declare -A kind=([gzip]=gzip [pigz]=gzip [xz]=xz [zstd]=zstd [bzip2]=bzip2 [lbzip2]=bzip2)
# Where each format keeps a header field, its checksum and its length record
# (offsets from the end are negative; "-" where the format has none).
declare -A header=([gzip]=3 [xz]=7 [zstd]=4 [bzip2]=4)
declare -A checksum=([gzip]=-8 [xz]=-12 [zstd]=-1 [bzip2]=-2)
declare -A length=([gzip]=-1 [xz]=-8 [zstd]=6 [bzip2]=-)

recover() {  # recover FILE [ARGS...]: onto a fresh card, CFast layout of the image's size
  new_card
  status_of "$brellow" "${vcard[@]}" --card=cfast --recover="$1" --yes --progress=lines \
    "${@:2}" SIZE=$size
}
good() {  # good NAME FILE
  recover "$2"
  check "$1: written" status_is 0
  check "$1: the card holds the image" card_holds "$work/image.raw"
}
head_untouched() { cmp -n $((16 * mib)) "$card" "$work/old-card"; }
# Refused before the card is touched (the checking pass, or a length record
# that cannot be read or does not fit), or, where the file's records gave its
# length, failed while writing with the card's first 16 MiB untouched.
damaged() {  # damaged NAME FILE
  recover "$2"
  case $(cat "$work/status") in
    3) check "$1: refused as damaged or misfit" said_either "The image file is damaged." "does not fit"
       check "$1: refused, the card untouched" card_untouched ;;
    1) check "$1: failed as damaged" said "The image file is damaged."
       check "$1: the card's first 16 MiB untouched" head_untouched ;;
    *) check "$1: refused or failed" false ;;
  esac
}

for tool in gzip pigz xz zstd bzip2 lbzip2; do
  f=${kind[$tool]}
  file="$work/image.$tool"
  ${make[$tool]} "$work/image.raw" >"$file"
  good "$tool" "$file"
  cat <(${make[$tool]} "$work/first.raw") <(${make[$tool]} "$work/second.raw") >"$work/joined"
  good "$tool, two members joined" "$work/joined"
  cp "$file" "$work/padded"
  truncate -s $(( ($(stat -c %s "$file") / 512 + 1) * 512 )) "$work/padded"
  good "$tool, zero-padded to whole sectors" "$work/padded"
  [[ $tool == "$f" ]] || continue
  for at in 10 $(( $(stat -c %s "$file") / 2 )) $(( $(stat -c %s "$file") - 1 )); do
    cp "$file" "$work/cut"; cut_to "$work/cut" "$at"
    damaged "$tool, cut to $at bytes" "$work/cut"
  done
  for field in header checksum length; do
    declare -n offsets=$field
    [[ ${offsets[$f]} == - ]] && continue
    cp "$file" "$work/flipped"; flip "$work/flipped" "${offsets[$f]}"
    damaged "$tool, its $field flipped" "$work/flipped"
  done
  cp "$file" "$work/flipped"; flip "$work/flipped" $(( $(stat -c %s "$file") / 2 ))
  damaged "$tool, a data byte flipped" "$work/flipped"
  { cat "$file"; printf 'not an image'; } >"$work/trailing"
  damaged "$tool, trailing garbage" "$work/trailing"
done

# --- The image's length, known after the checking pass, against the layout ----
gz() { gzip -1 -c >"$work/$1"; }
head -c $((size + 100)) /dev/zero | gz odd.gz
head -c $((8 * mib)) "$work/image.raw" | gz short.gz
gz image.gz <"$work/image.raw"
rows=(
  "an image off the sector grid|odd.gz|--card=cfast SIZE=$((size + 512))|3|Size of the data does not fit this drive."
  "an image shorter than the first 16 MiB|short.gz|--card=cfast SIZE=$size|3|too short to be the image of a card"
  "an image longer than the size given|image.gz|--card=cfast SIZE=$((20 * mib))|3|does not fit"
  "an SD image, its last sector at the card's end|image.gz|--card=sd SIZE=$size|0|Writing is completed."
)
for row in "${rows[@]}"; do
  IFS='|' read -r name file args status message <<<"$row"
  new_card
  # shellcheck disable=SC2086
  status_of "$brellow" "${vcard[@]}" --recover="$work/$file" --yes --progress=lines $args
  check "$name: status $status" status_is "$status"
  check "$name: says so" said "$message"
  if [[ $status == 0 ]]; then
    check "$name: lead on the card" cmp -n $((size - 512)) "$card" "$work/image.raw"
    check "$name: last sector at the card's end" \
      cmp <(tail -c 512 "$card") <(tail -c 512 "$work/image.raw")
  else
    check "$name: card untouched" card_untouched
  fi
done

# --- Checksums: beside the image, in a folder's list, or given ---------------
sum_of() { sha256sum "$1" | cut -d' ' -f1; }
wrong=$(printf '%064d' 0)
mkdir "$work/sums"
python3 -c 'import random,sys; sys.stdout.buffer.write(random.Random(3).randbytes(24*1024*1024))' \
  >"$work/sums/raw.img"
gzip -1 -c "$work/sums/raw.img" >"$work/sums/raw.img.gz"
# Our own archive of it, whose pieces the recovery inflates on all cores while
# the file's sum reads it in order beside them.
cp "$work/sums/raw.img" "$work/source.bin"
"$brellow" --vcard="file=$work/source.bin,disk=2" --disk=2 --card=cfast --backup="$work/sums/raw.zip" \
  --compress SIZE=$size >/dev/null
# name|image|sums (FILE:LINES, "\n" between lines; "-" for none)|switch|status|message|card afterwards
rows=(
  "a right IMAGE.sha256|raw.img|raw.img.sha256:$(sum_of "$work/sums/raw.img")  raw.img|-|0|Writing is completed.|image"
  "a wrong IMAGE.sha256 (raw)|raw.img|raw.img.sha256:$wrong  raw.img|-|3|raw.img.sha256 gives $wrong|card"
  "a right IMAGE.sha256 (our archive)|raw.zip|raw.zip.sha256:$(sum_of "$work/sums/raw.zip")  raw.zip|-|0|Writing is completed.|image"
  "a wrong IMAGE.sha256 (our archive)|raw.zip|raw.zip.sha256:$wrong  raw.zip|-|3|raw.zip.sha256 gives $wrong|card"
  "a wrong IMAGE.sha256 (gzip)|raw.img.gz|raw.img.gz.sha256:$wrong  raw.img.gz|-|3|raw.img.gz.sha256 gives $wrong|card"
  "its line among others in SHA256SUMS|raw.img.gz|SHA256SUMS:$wrong  other.img\n$(sum_of "$work/sums/raw.img.gz") *raw.img.gz\n$wrong  raw.img|-|0|Writing is completed.|image"
  "a wrong line in sha256sums.txt|raw.img|sha256sums.txt:$wrong  raw.img|-|3|sha256sums.txt gives|card"
  "a right --sha256 over a wrong file beside|raw.img.gz|raw.img.gz.sha256:$wrong  raw.img.gz|--sha256=$(sum_of "$work/sums/raw.img.gz" | tr a-f A-F)|0|Writing is completed.|image"
  "a wrong --sha256|raw.img|-|--sha256=$wrong|3|--sha256 gives|card"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name file sums switch status message after <<<"$row"
  rm -f "$work/sums/"*.sha256 "$work/sums/SHA256SUMS" "$work/sums/sha256sums.txt"
  [[ $sums == - ]] || printf '%b\n' "${sums#*:}" >"$work/sums/${sums%%:*}"
  new_card
  extra=()
  [[ $switch == - ]] || extra=("$switch")
  status_of "$brellow" "${vcard[@]}" --card=cfast --recover="$work/sums/$file" --yes \
    --progress=lines "${extra[@]}" SIZE=$size
  check "$name: status $status" status_is "$status"
  check "$name: says so" said "$message"
  case $after in
    image) check "$name: the card holds the image" card_holds "$work/sums/raw.img" ;;
    head) check "$name: the card's first 16 MiB untouched" head_untouched ;;
    card) check "$name: card untouched" card_untouched ;;
  esac
done

# --- --info: each format, a damaged file, a raw image; text and JSON ---------
# An xz file whose index is whole but whose data is not: only decoding tells.
cp "$work/image.xz" "$work/xz-data-flipped"
flip "$work/xz-data-flipped" $(( $(stat -c %s "$work/image.xz") / 2 ))
info_rows=(
  "image.gzip|--check|0|\"format\":\"gzip\",\"readable\":true,\"fileSize\":$(stat -c %s "$work/image.gzip"),\"imageLength\":$size"
  "image.gzip|-|0|\"imageLength\":null,\"status\":\"unchecked\""
  "image.xz|-|0|\"imageLength\":$size,\"status\":\"usable\""
  "image.xz|--check|0|\"format\":\"xz\""
  "image.zstd|--check|0|\"format\":\"zstd\""
  "image.bzip2|--check|0|\"format\":\"bzip2\""
  "trailing|--check|1|\"status\":\"damaged\""
  "xz-data-flipped|--check|1|\"status\":\"damaged\""
  "sums/raw.img|-|0|\"format\":\"raw\",\"readable\":true,\"fileSize\":$size,\"imageLength\":$size"
)
for row in "${info_rows[@]}"; do
  IFS='|' read -r file switch status expected <<<"$row"
  extra=()
  [[ $switch == - ]] || extra=("$switch")
  status_of "$brellow" --info="$work/$file" --json "${extra[@]}"
  check "--info $file $switch: status $status" status_is "$status"
  check "  reports $expected" said "$expected"
  status_of "$brellow" --info="$work/$file" "${extra[@]}"
  check "  in words too" said "Format: "
done
status_of "$brellow" --info="$work/image.gzip" --check
check "--info names the layouts an image fits" said "Fits: SIZE=$size on a card of at least"

# --- A stop during the checking pass ------------------------------------------
# 16 GiB of content in 256 joined members: a pass of seconds even at ISA-L's
# speed, made at once.
head -c $((64 * mib)) /dev/zero | gzip -1 -c >"$work/member.gz"
for _ in $(seq 256); do cat "$work/member.gz"; done >"$work/large.gz"
new_card
set +e
"$brellow" "${vcard[@]}" --card=cfast --recover="$work/large.gz" --yes --progress=json \
  SIZE=$size >"$work/out" 2>&1 &
running=$!
for _ in $(seq 100); do grep -q '"phase":"checking"' "$work/out" && break; sleep 0.1; done
kill -INT "$running"
wait "$running"
echo $? >"$work/status"
set -e
check "a stop while checking: status 4" status_is 4
check "  says so" said "Stopped while checking the image; nothing was written."
check "  card untouched" card_untouched

report_checks
