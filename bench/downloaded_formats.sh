#!/usr/bin/env bash
# Recovery from the compressed files people download (.gz, .xz, .zst, .bz2)
# against each format's own fast decompressor writing the same card, on the
# same data, in one run: igzip -d and pigz -d, xz -d -T0, zstd -d, lbzip2 -d
# and bzip2 -d. Ours is timed whole, its checking pass included where the
# format needs one. See bench/README.md.
#
# usage: bench/downloaded_formats.sh [SIZE] [--files] [--runs=N] [--dir=DIR] [BRELLOW]
#   SIZE     card size in bytes, a multiple of 512 (default 1000000000)
#   --files  the card is an ext4 file system of real files (default: half
#            random, half repeating text)
#   --runs=N timed runs per operation, the median is reported (default 3)
#   --dir=D  where the temporary files go (default $TMPDIR or /tmp)
#   BRELLOW  the binary (default build/linux/app/brellow, built if missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/bench/common.sh"
size=1000000000
runs=3
files=0
base=${TMPDIR:-/tmp}
brellow=""
for arg in "$@"; do
    case $arg in
        --runs=*) runs=${arg#--runs=} ;;
        --files) files=1 ;;
        --dir=*) base=${arg#--dir=} ;;
        -h|--help) sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option: $arg" ;;
        *) if [[ $arg =~ ^[0-9]+$ ]]; then size=$arg; else brellow=$arg; fi ;;
    esac
done
(( size % 512 == 0 && size > 16 * 1024 * 1024 )) || die "size must be a multiple of 512 above 16 MiB"
for tool in igzip pigz xz zstd lbzip2 bzip2; do
    command -v "$tool" >/dev/null || die "$tool is missing (tools/install-deps.sh)"
done
brellow=$(find_brellow "$repo" "$brellow")

work=$(mktemp -d "$base/brellow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
card=$work/card.bin
card2=$work/card2.bin
if (( files )); then make_files_card "$card" "$size"; else make_card_data "$card" "$size"; fi

echo "compressing the card ..." >&2
igzip -1 -c "$card" >"$work/card.gz"
xz -1 -T0 -c "$card" >"$work/card.xz"
zstd -q -1 -T0 -c "$card" >"$work/card.zst"
lbzip2 -1 -c "$card" >"$work/card.bz2"

# Each recovery starts on a fresh sparse card and is timed up to its data
# being on disk. The references write the card as a file, as dd would.
fresh_card2() { rm -f "$card2"; truncate -s "$size" "$card2"; }
ours()   { run_brellow --vcard="file=$card2,size=$size,letter=F" --disk=1 --recover="$1" --yes "${@:2}" MODE=ALL && sync "$card2"; }
decode() { "$@" >"$card2" && sync "$card2"; }
same_as_card() { cmp "$card" "$card2" >/dev/null || die "$1 did not reproduce the card"; }

declare -A reference=(
    [gz]="igzip -d -c|pigz -d -c" [xz]="xz -d -T0 -c" [zst]="zstd -q -d -c" [bz2]="lbzip2 -d -c|bzip2 -d -c"
)
formats=(gz xz zst bz2)
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs ..." >&2
    for f in "${formats[@]}"; do
        fresh_card2; measure "$f brellow verify" ours "$work/card.$f"; same_as_card "brellow ($f)"
        fresh_card2; measure "$f brellow no-verify" ours "$work/card.$f" --no-verify; same_as_card "brellow ($f)"
        IFS='|' read -ra tools <<<"${reference[$f]}"
        for t in "${tools[@]}"; do
            # shellcheck disable=SC2086
            fresh_card2; measure "$f $t" decode $t "$work/card.$f"; same_as_card "$t"
        done
    done
done

echo
echo "recovery from downloaded formats: $size bytes, file-backed virtual cards"
if (( files )); then echo "data: an ext4 file system of real files"; else
    echo "data: first half /dev/urandom, rest repeating text"; fi
echo "page cache dropped before each run; median of $runs runs; MB/s = 10^6 card bytes/s"
echo "ratio = our throughput / the reference's (above 1.00x: we are faster)"
printf '%-30s %9s %9s %12s %12s %10s\n' operation seconds MB/s "vs ref 1" "vs ref 2" "peak MiB"
row() {
    local op=$1 s r t=""
    s=$(median "${secs[$op]}")
    for ref in "${@:2}"; do
        r=$(median "${secs[$ref]}")
        t+=$(awk -v a="$r" -v s="$s" 'BEGIN { printf " %11.2fx", a / s }')
    done
    local mem=""; [[ -n ${peak[$op]:-} ]] && mem=$(( ${peak[$op]} / 1024 ))
    awk -v op="$op" -v s="$s" -v n="$size" -v t="$t" -v m="$mem" 'BEGIN {
        printf "%-30s %9.3f %9.1f%s %10s\n", op, s, n / s / 1e6, t, m }'
}
for f in "${formats[@]}"; do
    IFS='|' read -ra tools <<<"${reference[$f]}"
    refs=()
    for t in "${tools[@]}"; do refs+=("$f $t"); done
    for op in "$f brellow verify" "$f brellow no-verify" "${refs[@]}"; do row "$op" "${refs[@]}"; done
    printf '  %s: %d bytes\n' "card.$f" "$(stat -c %s "$work/card.$f")"
done
