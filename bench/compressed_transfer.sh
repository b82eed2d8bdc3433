#!/usr/bin/env bash
# Compressed backup/recovery throughput of brellow against gzip -1 and pigz -1
# (backup) and gzip -d (recovery) on the same card data, in one run, with the
# compressed sizes. See bench/README.md.
#
# usage: bench/compressed_transfer.sh [SIZE] [--runs=N] [--dir=DIR] [BRELLOW]
#   SIZE     card size in bytes, a multiple of 512 (default 2000000000)
#   --runs=N timed runs per operation, the median is reported (default 3)
#   --dir=D  where the temporary files go (default $TMPDIR or /tmp)
#   BRELLOW  the binary (default build/linux/app/brellow, built if missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/bench/common.sh"
size=2000000000
runs=3
base=${TMPDIR:-/tmp}
brellow=""
for arg in "$@"; do
    case $arg in
        --runs=*) runs=${arg#--runs=} ;;
        --dir=*) base=${arg#--dir=} ;;
        -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option: $arg" ;;
        *) if [[ $arg =~ ^[0-9]+$ ]]; then size=$arg; else brellow=$arg; fi ;;
    esac
done
(( size % 512 == 0 && size > 16 * 1024 * 1024 )) || die "size must be a multiple of 512 above 16 MiB"
for tool in gzip pigz unzip; do command -v "$tool" >/dev/null || die "$tool is missing (tools/install-deps.sh)"; done
brellow=$(find_brellow "$repo" "$brellow")

work=$(mktemp -d "$base/brellow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
card=$work/card.bin
card2=$work/card2.bin
zip=$work/img.zip
make_card_data "$card" "$size"

ours_backup()  { rm -f "$zip"; "$brellow" --vcard="file=$card,size=$size,letter=E" --disk=1 --backup="$zip" --compress --overwrite "$@" MODE=ALL; }
gzip_backup()  { gzip -1 -c "$card" >"$work/card.gz" && sync "$work/card.gz"; }
pigz_backup()  { pigz -1 -c "$card" >"$work/card.pigz.gz" && sync "$work/card.pigz.gz"; }
# Each recovery starts on a fresh sparse card; like gzip's output, it is timed
# up to its data being on disk.
fresh_card2()  { rm -f "$card2"; truncate -s "$size" "$card2"; }
ours_recover() { "$brellow" --vcard="file=$card2,size=$size,letter=F" --disk=1 --recover="$zip" --yes "$@" MODE=ALL && sync "$card2"; }
gzip_recover() { gzip -d -c "$work/card.gz" >"$card2" && sync "$card2"; }

same_as_card() { cmp "$card" "$1" >/dev/null || die "$2 did not reproduce the card"; }

for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: backup ..." >&2
    measure "backup brellow verify" ours_backup
    measure "backup brellow no-verify" ours_backup --no-verify
    measure "backup gzip -1" gzip_backup
    measure "backup pigz -1" pigz_backup
done
unzip -p "$zip" >"$card2"; same_as_card "$card2" "the archive's entry"
gzip -dc "$work/card.pigz.gz" | cmp - "$card" >/dev/null || die "pigz output differs"
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: recovery ..." >&2
    fresh_card2; measure "recovery brellow verify" ours_recover;             same_as_card "$card2" "the recovery"
    fresh_card2; measure "recovery brellow no-verify" ours_recover --no-verify; same_as_card "$card2" "the recovery"
    fresh_card2; measure "recovery gzip -d" gzip_recover;                    same_as_card "$card2" "gzip -d"
done

echo
echo "compressed transfer: $size bytes, file-backed virtual cards"
echo "brellow: $brellow"
echo "data: first half /dev/urandom, rest repeating text; page cache dropped before each run"
echo "median of $runs runs; MB/s = 10^6 card bytes/s; ratio = our throughput / the reference's"
printf '%-28s %9s %9s %14s %14s\n' operation seconds MB/s "vs gzip" "vs pigz"
row() {
    local op=$1 ref1=$2 ref2=${3:-}
    local s; s=$(median "${secs[$op]}")
    local r1; r1=$(median "${secs[$ref1]}")
    local r2=""; [[ -n $ref2 ]] && r2=$(median "${secs[$ref2]}")
    awk -v op="$op" -v s="$s" -v a="$r1" -v b="$r2" -v n="$size" 'BEGIN {
        printf "%-28s %9.3f %9.1f %13.2fx %14s\n", op, s, n / s / 1e6, a / s, (b == "") ? "" : sprintf("%.2fx", b / s) }'
}
for op in "backup brellow verify" "backup brellow no-verify" "backup gzip -1" "backup pigz -1"; do
    row "$op" "backup gzip -1" "backup pigz -1"
done
for op in "recovery brellow verify" "recovery brellow no-verify" "recovery gzip -d"; do
    row "$op" "recovery gzip -d"
done
echo
printf 'compressed sizes: brellow %d bytes (the whole archive), gzip -1 %d, pigz -1 %d; card %d\n' \
    "$(stat -c %s "$zip")" "$(stat -c %s "$work/card.gz")" "$(stat -c %s "$work/card.pigz.gz")" "$size"
