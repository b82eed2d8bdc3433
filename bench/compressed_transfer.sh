#!/usr/bin/env bash
# Compressed backup/recovery throughput of brellow against gzip -1, pigz -1
# and igzip -1 (backup) and gzip -d, pigz -d and igzip -d (recovery) on the
# same card data, in one run, with the compressed sizes and our peak memory,
# beside brellow's own raw backup and recovery, so what compression and what
# verification cost are read off the same run. See bench/README.md.
#
# usage: bench/compressed_transfer.sh [SIZE] [--files] [--runs=N] [--dir=DIR] [BRELLOW]
#   SIZE     card size in bytes, a multiple of 512 (default 2000000000)
#   --files  the card is an ext4 file system of real files (default: half
#            random, half repeating text)
#   --runs=N timed runs per operation, the median is reported (default 3)
#   --dir=D  where the temporary files go (default $TMPDIR or /tmp)
#   BRELLOW  the binary (default build/linux/app/brellow, built if missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/bench/common.sh"
size=2000000000
runs=3
files=0
base=${TMPDIR:-/tmp}
brellow=""
for arg in "$@"; do
    case $arg in
        --runs=*) runs=${arg#--runs=} ;;
        --files) files=1 ;;
        --dir=*) base=${arg#--dir=} ;;
        -h|--help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option: $arg" ;;
        *) if [[ $arg =~ ^[0-9]+$ ]]; then size=$arg; else brellow=$arg; fi ;;
    esac
done
(( size % 512 == 0 && size > 16 * 1024 * 1024 )) || die "size must be a multiple of 512 above 16 MiB"
for tool in gzip pigz igzip unzip; do command -v "$tool" >/dev/null || die "$tool is missing (tools/install-deps.sh)"; done
brellow=$(find_brellow "$repo" "$brellow")

work=$(mktemp -d "$base/brellow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
card=$work/card.bin
card2=$work/card2.bin
zip=$work/img.zip
raw=$work/img.raw
if (( files )); then make_files_card "$card" "$size"; else make_card_data "$card" "$size"; fi

ours_backup()  { rm -f "$zip"; run_brellow --vcard="file=$card,size=$size,letter=E" --disk=1 --backup="$zip" --compress --overwrite "$@" MODE=ALL; }
raw_backup()   { rm -f "$raw"; run_brellow --vcard="file=$card,size=$size,letter=E" --disk=1 --backup="$raw" --overwrite "$@" MODE=ALL; }
gzip_backup()  { gzip -1 -c "$card" >"$work/card.gz" && sync "$work/card.gz"; }
pigz_backup()  { pigz -1 -c "$card" >"$work/card.pigz.gz" && sync "$work/card.pigz.gz"; }
igzip_backup() { igzip -1 -c "$card" >"$work/card.igz.gz" && sync "$work/card.igz.gz"; }
# Each recovery starts on a fresh sparse card; like gzip's output, it is timed
# up to its data being on disk.
fresh_card2()  { rm -f "$card2"; truncate -s "$size" "$card2"; }
ours_recover() { run_brellow --vcard="file=$card2,size=$size,letter=F" --disk=1 --recover="$zip" --yes "$@" MODE=ALL && sync "$card2"; }
raw_recover()  { run_brellow --vcard="file=$card2,size=$size,letter=F" --disk=1 --recover="$raw" --yes "$@" MODE=ALL && sync "$card2"; }
gzip_recover() { gzip -d -c "$work/card.gz" >"$card2" && sync "$card2"; }
pigz_recover() { pigz -d -c "$work/card.pigz.gz" >"$card2" && sync "$card2"; }
igzip_recover() { igzip -d -c "$work/card.igz.gz" >"$card2" && sync "$card2"; }

same_as_card() { cmp "$card" "$1" >/dev/null || die "$2 did not reproduce the card"; }

for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: backup ..." >&2
    measure "backup brellow zip verify" ours_backup
    measure "backup brellow zip no-verify" ours_backup --no-verify
    measure "backup brellow raw verify" raw_backup;                 same_as_card "$raw" "the raw backup"
    measure "backup brellow raw no-verify" raw_backup --no-verify;  same_as_card "$raw" "the raw backup"
    measure "backup gzip -1" gzip_backup
    measure "backup pigz -1" pigz_backup
    measure "backup igzip -1" igzip_backup
done
unzip -p "$zip" >"$card2"; same_as_card "$card2" "the archive's entry"
gzip -dc "$work/card.pigz.gz" | cmp - "$card" >/dev/null || die "pigz output differs"
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: recovery ..." >&2
    fresh_card2; measure "recovery brellow zip verify" ours_recover;             same_as_card "$card2" "the recovery"
    fresh_card2; measure "recovery brellow zip no-verify" ours_recover --no-verify; same_as_card "$card2" "the recovery"
    fresh_card2; measure "recovery brellow raw verify" raw_recover;                  same_as_card "$card2" "the raw recovery"
    fresh_card2; measure "recovery brellow raw no-verify" raw_recover --no-verify;   same_as_card "$card2" "the raw recovery"
    fresh_card2; measure "recovery gzip -d" gzip_recover;                    same_as_card "$card2" "gzip -d"
    fresh_card2; measure "recovery pigz -d" pigz_recover;                    same_as_card "$card2" "pigz -d"
    fresh_card2; measure "recovery igzip -d" igzip_recover;                  same_as_card "$card2" "igzip -d"
done

echo
echo "compressed transfer: $size bytes, file-backed virtual cards"
engine=zlib; ldd "$brellow" 2>/dev/null | grep -q libisal && engine=isa-l
echo "brellow: $brellow (deflate engine: $engine)"
if (( files )); then echo "data: an ext4 file system of real files"; else
    echo "data: first half /dev/urandom, rest repeating text"; fi
echo "page cache dropped before each run; median of $runs runs; MB/s = 10^6 card bytes/s"
echo "ratio = our throughput / the reference's (above 1.00x: we are faster)"
printf '%-32s %9s %9s %10s %10s %10s %11s\n' operation seconds MB/s "vs gzip" "vs pigz" "vs igzip" "peak MiB"
row() {
    local op=$1 s r t=""
    s=$(median "${secs[$op]}")
    for ref in "${@:2}"; do
        r=$(median "${secs[$ref]}")
        t+=$(awk -v a="$r" -v s="$s" 'BEGIN { printf " %9.2fx", a / s }')
    done
    # Our raw rows have no reference of their own; they keep the columns.
    (( $# > 1 )) || t=$(printf ' %10s %10s %10s' '' '' '')
    local mem=""; [[ -n ${peak[$op]:-} ]] && mem=$(( ${peak[$op]} / 1024 ))
    awk -v op="$op" -v s="$s" -v n="$size" -v t="$t" -v m="$mem" 'BEGIN {
        printf "%-32s %9.3f %9.1f%s %11s\n", op, s, n / s / 1e6, t, m }'
}
for op in "backup brellow zip verify" "backup brellow zip no-verify" "backup gzip -1" "backup pigz -1" "backup igzip -1"; do
    row "$op" "backup gzip -1" "backup pigz -1" "backup igzip -1"
done
for op in "backup brellow raw verify" "backup brellow raw no-verify"; do row "$op"; done
for op in "recovery brellow zip verify" "recovery brellow zip no-verify" "recovery gzip -d" "recovery pigz -d" "recovery igzip -d"; do
    row "$op" "recovery gzip -d" "recovery pigz -d" "recovery igzip -d"
done
for op in "recovery brellow raw verify" "recovery brellow raw no-verify"; do row "$op"; done

# What the user pays for verification and for compression, and the targets:
# the throughput of the first row over the second's (the second's seconds
# over the first's), so above 1.00x the first is faster.
echo
# The engine's own targets: ISA-L against pigz -1 and igzip -d, zlib (the
# i686 Windows programs' engine) against pigz alone.
if [[ $engine == isa-l ]]; then backup_target=">=2.00x"; pigz_d_target=""; igzip_d_target=">=1.00x"; else
    backup_target=">=1.50x"; pigz_d_target=">=1.80x"; igzip_d_target=""; fi
printf '%-70s %8s %8s\n' "ratio (throughput of the first over the second)" ratio target
ratio() {
    local first=$1 second=$2 target=$3
    awk -v a="$(median "${secs[$first]}")" -v b="$(median "${secs[$second]}")" -v l="$first / $second" \
        -v t="$target" 'BEGIN { printf "%-70s %7.2fx %8s\n", l, b / a, t }'
}
for group in backup recovery; do
    ratio "$group brellow zip no-verify" "$group brellow zip verify" ">=1.00x"
    ratio "$group brellow raw no-verify" "$group brellow raw verify" ">=1.00x"
    ratio "$group brellow zip no-verify" "$group brellow raw no-verify" ">=0.80x"
    verify_target=""
    if [[ $group == recovery ]]; then verify_target=">=0.80x"; fi
    ratio "$group brellow zip verify" "$group brellow raw verify" "$verify_target"
done
for check in verify no-verify; do
    ratio "backup brellow zip $check" "backup pigz -1" "$backup_target"
    ratio "recovery brellow zip $check" "recovery pigz -d" "$pigz_d_target"
    ratio "recovery brellow zip $check" "recovery igzip -d" "$igzip_d_target"
done
most=0
for op in "${!peak[@]}"; do (( ${peak[$op]} > most )) && most=${peak[$op]}; done
(( most > 0 )) && printf 'peak memory: at most %d MiB in any of our rows (target: at most 200 MiB)\n' $(( most / 1024 ))
echo
printf 'compressed sizes: brellow %d bytes (the whole archive), gzip -1 %d, pigz -1 %d, igzip -1 %d; card %d\n' \
    "$(stat -c %s "$zip")" "$(stat -c %s "$work/card.gz")" "$(stat -c %s "$work/card.pigz.gz")" \
    "$(stat -c %s "$work/card.igz.gz")" "$size"
awk -v z="$(stat -c %s "$zip")" -v g="$(stat -c %s "$work/card.gz")" \
    'BEGIN { printf "archive size vs gzip -1: %+.2f%%\n", (z / g - 1) * 100 }'
