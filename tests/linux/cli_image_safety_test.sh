#!/usr/bin/env bash
# The real program and the files it is pointed at: a backup killed midway
# leaves the old image whole under its name, special files are never taken
# for images, long paths are taken whole or refused, a mistyped size is a
# usage error, and a container is never written raw onto the card.
#
#   cli_image_safety_test.sh PATH_TO_BRELLOW
set -euo pipefail
brellow=${1:?usage: cli_image_safety_test.sh PATH_TO_BRELLOW}
# A session of its own: nothing else the machine runs meets these runs.
export XDG_SESSION_ID="brellow-image-safety-$$"

work=$(mktemp -d)
running=
cleanup() {
  [[ -n $running ]] && kill -9 "$running" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
status_of() { set +e; "$@" >"$work/out" 2>&1; echo $? >"$work/status"; set -e; }
status_is() { [[ $(cat "$work/status") == "$1" ]] || { cat "$work/out"; false; }; }
said() { grep -qF -- "$1" "$work/out" || { cat "$work/out"; false; }; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

mib=$((1024 * 1024))
card="$work/card.bin"
vcard=(--vcard="file=$card,disk=1" --disk=1)
# A 1 GiB card whose first 32 MiB are data; the rest reads as zeros.
new_card() {  # new_card SEED
  rm -f "$card"
  truncate -s $((1024 * mib)) "$card"
  python3 -c 'import random,sys; r=random.Random(int(sys.argv[1])); sys.stdout.buffer.write(r.randbytes(32*1024*1024))' "$1" |
    dd of="$card" conv=notrunc status=none
}

# --- A backup killed midway ---------------------------------------------------
new_card 1
status_of "$brellow" "${vcard[@]}" --backup="$work/image.bin" MODE=ALL
check "a first backup makes the old image" status_is 0
cp "$work/image.bin" "$work/old.img"
new_card 2
"$brellow" "${vcard[@]}" --backup="$work/image.bin" --overwrite MODE=ALL >"$work/killed.out" 2>&1 &
running=$!
for _ in $(seq 600); do
  [[ $(size_of "$work/image.bin.partial") -gt $((64 * mib)) ]] && break
  sleep 0.05
done
kill -9 "$running" 2>/dev/null || true
wait "$running" 2>/dev/null || true
running=
check "the killed backup had written its own file" test -f "$work/image.bin.partial"
check "the old image is whole under its name after kill -9" cmp -s "$work/image.bin" "$work/old.img"
cp "$work/image.bin.partial" "$work/leftover.copy"
status_of "$brellow" "${vcard[@]}" --recover="$work/image.bin" --yes MODE=ALL
check "a recovery from the image after the kill" status_is 0
check "writes the old image, not a partial one" cmp -s -n $((1024 * mib)) "$card" "$work/old.img"
new_card 3
status_of "$brellow" "${vcard[@]}" --backup="$work/image.bin" --overwrite MODE=ALL
check "the next backup completes beside the leftover" status_is 0
check "and replaces the image" cmp -s -n $((32 * mib)) "$work/image.bin" "$card"
check "the earlier run's leftover is not this run's to delete" \
  cmp -s "$work/image.bin.partial" "$work/leftover.copy"
check "nothing of this run is left" test ! -e "$work/image.bin.partial2"
rm -f "$work/image.bin.partial" "$work/leftover.copy"

# --- Special files are never images ---------------------------------------
mkfifo "$work/fifo"
ln -s /dev/null "$work/null-link"
mkdir "$work/folder"
special=("$work/fifo" "$work/null-link" "$work/folder")
if [[ $(id -u) == 0 ]]; then
  mknod "$work/node" c 1 3
  special+=("$work/node")
else
  echo "note: not root, so no character device row"
fi
before=$(sha256sum "$card" | cut -d' ' -f1)
for path in "${special[@]}"; do
  kind=$(stat -L -c %F "$path")
  status_of "$brellow" "${vcard[@]}" --backup="$path" --overwrite MODE=ALL
  check "a backup to $(basename "$path") is refused" status_is 3
  check "  and $(basename "$path") is still a $kind" test "$(stat -L -c %F "$path")" == "$kind"
  status_of timeout 20 "$brellow" "${vcard[@]}" --recover="$path" --yes MODE=ALL
  check "a recovery from $(basename "$path") is refused" status_is 3
done
check "no refusal wrote the card" test "$(sha256sum "$card" | cut -d' ' -f1)" == "$before"
check "no partial file anywhere" test -z "$(find "$work" -name '*.partial*')"

# --- Long paths: whole or refused ---------------------------------------------
long="$work"
while [[ ${#long} -lt 300 ]]; do long="$long/$(printf 'd%.0s' $(seq 60))"; done
mkdir -p "$long"
status_of "$brellow" "${vcard[@]}" --card=cfast --backup="$long/wanted.img" SIZE=$((32 * mib))
check "a backup to a ${#long}-character folder" status_is 0
check "  makes exactly the file named" cmp -s -n $((32 * mib)) "$long/wanted.img" "$card"
check "  and no other beside its layout record and its sum" \
  test "$(ls "$long" | tr '\n' ' ')" == "wanted.img wanted.img.json wanted.img.sha256 "
head -c $((32 * mib)) /dev/zero >"$long/wanted.im"  # a shorter name a cut path would reach
status_of "$brellow" "${vcard[@]}" --card=cfast --recover="$long/wanted.img" --yes SIZE=$((32 * mib))
check "a recovery from that file" status_is 0
check "  writes that file" cmp -s -n $((32 * mib)) "$long/wanted.img" "$card"
too_long="$work/$(printf 'x%.0s' $(seq 5000)).img"
status_of "$brellow" "${vcard[@]}" --backup="$too_long" SIZE=$((32 * mib))
check "a path longer than the system's limit is a usage error" status_is 2
check "  said as such" said "longer than this system allows"

# --- A mistyped size is a usage error ---------------------------------------
for size in MODE=all mode=ALL MODE=ALLX "MODE= ALL" size=33554432 ALL SIZE=33554432junk \
            XSIZE=33554432 SIZE=-512; do
  status_of "$brellow" "${vcard[@]}" --backup="$work/typo.img" "$size"
  check "\"$size\" is a usage error" status_is 2
done
check "no mistyped size made an image" test ! -e "$work/typo.img"

# --- Containers are never written raw -----------------------------------------
new_card 4
status_of "$brellow" "${vcard[@]}" --backup="$work/sd.img" SIZE=$((32 * mib))
(cd "$work" && tar cf card.tar sd.img)
status_of "$brellow" "${vcard[@]}" --backup="$work/card.zip" --compress SIZE=$((32 * mib))
printf '\x00' | dd of="$work/card.zip" conv=notrunc status=none
truncate -s $(( ($(size_of "$work/card.zip") + 511) / 512 * 512 )) "$work/card.zip"
new_card 5
before=$(sha256sum "$card" | cut -d' ' -f1)
for container in card.tar:tar card.zip:damaged; do
  file=${container%%:*}
  status_of "$brellow" "${vcard[@]}" --recover="$work/$file" --yes SIZE=$((32 * mib))
  check "$file is refused" status_is 3
  check "  as ${container##*:}" said "${container##*:}"
done
check "no container reached the card" test "$(sha256sum "$card" | cut -d' ' -f1)" == "$before"

report_checks
