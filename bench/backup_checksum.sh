#!/usr/bin/env bash
# What the SHA-256 of a backup costs: raw and compressed backups of the same
# card timed side by side, and the hash alone by the same library, on data
# already in memory (its processor cost) and on the archive read cold (the
# compressed backup's one read of its finished file). Given a second binary
# built without the sums, both are timed in the same rounds.
#
# usage: bench/backup_checksum.sh [SIZE] [--runs=N] [--dir=DIR] [BRELLOW [BASELINE]]
#   SIZE      card size in bytes, a multiple of 512 (default 2000000000)
#   --runs=N  timed runs per operation, the median is reported (default 3)
#   --dir=D   where the temporary card and image files go (default $TMPDIR or /tmp)
#   BRELLOW   the binary (default build/linux/app/brellow, built if missing)
#   BASELINE  a binary of the same sources without the sums, to compare with
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size=2000000000
runs=3
base=${TMPDIR:-/tmp}
binaries=()
for arg in "$@"; do
    case $arg in
        --runs=*) runs=${arg#--runs=} ;;
        --dir=*) base=${arg#--dir=} ;;
        -h|--help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option: $arg" >&2; exit 2 ;;
        *) if [[ $arg =~ ^[0-9]+$ ]]; then size=$arg; else binaries+=("$arg"); fi ;;
    esac
done

source "$repo/bench/common.sh"
(( size % 512 == 0 && size > 16 * 1024 * 1024 )) || die "size $size: a multiple of 512 above 16 MiB"
brellow=$(find_brellow "$repo" "${binaries[0]:-}")
baseline=${binaries[1]:-}
[[ -z $baseline ]] || baseline=$(readlink -f "$baseline")
command -v openssl >/dev/null || die "openssl (the command) is needed for the hash alone"
avail=$(( $(df -Pk "$base" | awk 'NR==2 {print $4}') * 1024 ))
(( avail > 2 * size + 512 * 1024 * 1024 )) || die "not enough space in $base"

work=$(mktemp -d "$base/brellow-bench.XXXXXX")
cleanup() { rm -rf "$work"; }
export XDG_SESSION_ID=brellow-bench-$$
trap cleanup EXIT
trap 'exit 130' INT TERM

card=$work/card.bin
img=$work/img.bin
make_card_data "$card" "$size"
vcard=(--vcard="file=$card,size=$size,letter=E" --disk=1)

backup() {  # backup BINARY [ARGS...]
    local binary=$1
    shift
    rm -f "$img" "$img".*
    "$binary" "${vcard[@]}" --backup="$img" --overwrite "$@" MODE=ALL
}
# The hash's processor cost: the data is read into memory first, untimed.
warm_sum() { cat "$1" >/dev/null; local t0 t1; t0=$(date +%s.%N); openssl dgst -sha256 "$1" >/dev/null; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'; }

kinds=("raw" "compressed")
flags_raw=(--no-verify)
flags_compressed=(--compress --no-verify)
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs ..." >&2
    for kind in "${kinds[@]}"; do
        declare -n flags="flags_$kind"
        # The baseline goes first every other round: the first run after the
        # card was written, or after another backup, tends to be the slower.
        if [[ -n $baseline ]] && (( r % 2 == 0 )); then
            measure "$kind baseline" backup "$baseline" "${flags[@]}"
        fi
        measure "$kind with sums" backup "$brellow" "${flags[@]}"
        [[ -f $img.sha256 ]] || die "no checksum file beside the $kind image"
        (cd "$work" && sha256sum --quiet -c img.bin.sha256) || die "the $kind image's sum is wrong"
        [[ $kind != compressed ]] || measure "archive read cold + hashed" openssl dgst -sha256 "$img"
        if [[ -n $baseline ]] && (( r % 2 == 1 )); then
            measure "$kind baseline" backup "$baseline" "${flags[@]}"
        fi
        unset -n flags
    done
    secs[hash warm]="${secs[hash warm]:-} $(warm_sum "$card")"
done

m() { median "${secs[$1]}"; }
pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%", 100 * a / b }'; }
echo
echo "SHA-256 cost of a backup: $size-byte card (half random, half text), file-backed virtual card,"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), median of $runs, cold cache"
printf '%-34s %10s\n' "operation" "seconds"
for label in "raw with sums" "raw baseline" "compressed with sums" "compressed baseline" \
             "archive read cold + hashed" "hash warm"; do
    [[ -n ${secs[$label]:-} ]] && printf '%-34s %10s\n' "$label" "$(m "$label")"
done
echo
# Upper bounds: the card's sum runs on a thread of its own beside the reads,
# and the archive just written is mostly still in memory when it is read.
echo "card's hash alone, in memory / raw backup:    $(pct "$(m "hash warm")" "$(m "raw with sums")") (overlapped with the transfer)"
echo "archive read cold + hash / compressed backup: $(pct "$(m "archive read cold + hashed")" "$(m "compressed with sums")") (after the transfer)"
if [[ -n $baseline ]]; then
    echo "raw backup with sums / without:               $(pct "$(m "raw with sums")" "$(m "raw baseline")")"
    echo "compressed backup with sums / without:        $(pct "$(m "compressed with sums")" "$(m "compressed baseline")")"
fi
