#!/usr/bin/env bash
# Raw backup/recovery throughput of brellow against dd bs=16M on the same data,
# in one run: without verify against dd, with verify against dd followed by
# cmp (a careful user's two passes); with our peak memory. See bench/README.md
# for what is measured and how to read it.
#
# usage: bench/raw_transfer.sh [SIZE] [--files] [--loop] [--runs=N] [--dir=DIR] [BRELLOW]
#   SIZE     card size in bytes, a multiple of 512 (default 2000000000)
#   --files  the card is an ext4 file system of real files (default: half
#            random, half repeating text)
#   --loop   use loop devices as the cards instead of file-backed virtual cards
#   --runs=N timed runs per operation, the median is reported (default 3)
#   --dir=D  where the temporary card and image files go (default $TMPDIR or /tmp)
#   BRELLOW  the binary (default build/linux/app/brellow, built if missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size=2000000000
loop=0
files=0
runs=3
base=${TMPDIR:-/tmp}
brellow=""

for arg in "$@"; do
    case $arg in
        --loop) loop=1 ;;
        --files) files=1 ;;
        --runs=*) runs=${arg#--runs=} ;;
        --dir=*) base=${arg#--dir=} ;;
        -h|--help) sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option: $arg" >&2; exit 2 ;;
        *)
            if [[ $arg =~ ^[0-9]+$ ]]; then size=$arg; else brellow=$arg; fi ;;
    esac
done

source "$repo/bench/common.sh"

(( size % 512 == 0 )) || die "size $size is not a multiple of 512"
# The recovery writes the first 16 MiB last, so a card needs more than that.
(( size > 16 * 1024 * 1024 )) || die "size $size must exceed 16 MiB"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive number"
if (( loop )) && (( EUID != 0 )); then die "--loop needs root (losetup)"; fi

brellow=$(find_brellow "$repo" "$brellow")

# Three copies of the card live at once: the card, the image, the second card.
avail=$(( $(df -Pk "$base" | awk 'NR==2 {print $4}') * 1024 ))
(( avail > 3 * size + 512 * 1024 * 1024 )) ||
    die "not enough space in $base: need about $(( 3 * size / 1000000 )) MB, have $(( avail / 1000000 )) MB"

work=$(mktemp -d "$base/brellow-bench.XXXXXX")
loops=()
cleanup() {
    local dev
    for dev in "${loops[@]}"; do losetup -d "$dev" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

card=$work/card.bin
card2=$work/card2.bin
img=$work/img.bin

if (( files )); then make_files_card "$card" "$size"; else make_card_data "$card" "$size"; fi

if (( loop )); then
    # The loop device reads its backing file with O_DIRECT where the kernel
    # can, so it behaves like a disk without a second page cache behind it.
    attach() {
        losetup -f --show --direct-io=on "$1" 2>/dev/null || losetup -f --show "$1"
    }
    # The second card is written full once, untimed, so every timed recovery
    # overwrites allocated blocks, the same for every tool.
    dd if=/dev/zero of="$card2" bs=16M count="$size" iflag=count_bytes status=none
    dev1=$(attach "$card"); loops+=("$dev1")
    dev2=$(attach "$card2"); loops+=("$dev2")
    src=$dev1
    src_card=(--device="$dev1")
    dst_card=(--device="$dev2")
    dst=$dev2
    # Both tools go around the page cache on the device, as brellow does.
    dd_read=(iflag=direct)
    dd_write=(oflag=direct conv=fsync)
    mode="loop devices $dev1 -> image -> $dev2 (direct-io: $(cat /sys/block/${dev1#/dev/}/loop/dio 2>/dev/null || echo ?))"
else
    src=$card
    src_card=(--vcard="file=$card,size=$size,letter=E" --disk=1)
    dst_card=(--vcard="file=$card2,size=$size,letter=F" --disk=1)
    dst=$card2
    dd_read=()
    # notrunc: dd writes into the fresh sparse card file as brellow does.
    dd_write=(conv=notrunc,fsync)
    mode="file-backed virtual cards"
fi

# A fresh, empty second card for each file-mode recovery, like a new card.
fresh_card2() {
    if (( ! loop )); then rm -f "$card2"; truncate -s "$size" "$card2"; fi
}

check() {
    cmp "$1" "$2" >/dev/null || die "$3: $2 differs from $1"
}

ours_backup()    { rm -f "$img"; run_brellow "${src_card[@]}" --backup="$img" --overwrite "$@" MODE=ALL; }
dd_backup()      { rm -f "$img"; dd if="$src" of="$img" bs=16M conv=fsync "${dd_read[@]}" status=none; }
# The careful user's verified copy: dd, then cmp from the medium, not from
# the page cache dd just filled (the drop is part of the timed run).
dd_cmp_backup()  { dd_backup && drop_caches && cmp "$src" "$img" >/dev/null; }
# The virtual card writes into its backing file's page cache and does not
# flush it; dd is timed with conv=fsync, so brellow's recovery is timed up to
# the same point: the card's data on disk. On a loop device this sync is ~0.
ours_recover()   { run_brellow "${dst_card[@]}" --recover="$img" --yes "$@" MODE=ALL && sync "$dst"; }
dd_recover()     { dd if="$img" of="$dst" bs=16M "${dd_write[@]}" status=none; }
dd_cmp_recover() { dd_recover && drop_caches && cmp "$img" "$dst" >/dev/null; }
# A card laid against its image: what a user would otherwise do with cmp.
ours_compare()   { run_brellow "${dst_card[@]}" --compare="$img" MODE=ALL; }
cmp_compare()    { cmp "$img" "$dst" >/dev/null; }

ops_backup=("backup brellow verify" "backup brellow no-verify" "backup dd" "backup dd+cmp")
ops_recover=("recovery brellow verify" "recovery brellow no-verify" "recovery dd" "recovery dd+cmp")
ops_compare=("compare brellow" "compare cmp")

# Runs are interleaved (one of each per round) so drift in the machine's
# state does not favour one tool.
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: backup ..." >&2
    measure "${ops_backup[0]}" ours_backup;               check "$card" "$img" "${ops_backup[0]}"
    measure "${ops_backup[1]}" ours_backup --no-verify;   check "$card" "$img" "${ops_backup[1]}"
    measure "${ops_backup[2]}" dd_backup;                 check "$card" "$img" "${ops_backup[2]}"
    measure "${ops_backup[3]}" dd_cmp_backup;             check "$card" "$img" "${ops_backup[3]}"
done
# The image every recovery reads is the last backup, just checked equal to the card.
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: recovery ..." >&2
    fresh_card2; measure "${ops_recover[0]}" ours_recover;             check "$img" "$dst" "${ops_recover[0]}"
    fresh_card2; measure "${ops_recover[1]}" ours_recover --no-verify; check "$img" "$dst" "${ops_recover[1]}"
    fresh_card2; measure "${ops_recover[2]}" dd_recover;               check "$img" "$dst" "${ops_recover[2]}"
    fresh_card2; measure "${ops_recover[3]}" dd_cmp_recover;           check "$img" "$dst" "${ops_recover[3]}"
done
# The second card holds the image now: each compare reads both whole.
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: compare ..." >&2
    measure "${ops_compare[0]}" ours_compare
    measure "${ops_compare[1]}" cmp_compare
done

echo
echo "raw transfer: $size bytes, $mode"
echo "brellow: $brellow"
if (( files )); then echo "data: an ext4 file system of real files"; else
    echo "data: first half /dev/urandom, rest repeating text"; fi
echo "page cache dropped before each run; median of $runs runs; MB/s = 10^6 bytes/s"
echo "ratio = the reference's seconds / ours (above 1.00x: we are faster); verify against dd+cmp, no-verify against dd"
printf '%-28s %9s %9s %12s %9s   %s\n' operation seconds MB/s ratio "peak MiB" runs
for group in backup recovery compare; do
    case $group in
        backup) ops=("${ops_backup[@]}") ;;
        recovery) ops=("${ops_recover[@]}") ;;
        compare) ops=("${ops_compare[@]}") ;;
    esac
    for op in "${ops[@]}"; do
        m=$(median "${secs[$op]}")
        case $op in
            *" brellow verify") ref="$group dd+cmp"; label=$op ;;
            *" brellow no-verify") ref="$group dd"; label=$op ;;
            *" dd") ref=""; label="$group dd bs=16M" ;;
            "compare brellow") ref="compare cmp"; label=$op ;;
            *) ref=""; label=$op ;;
        esac
        ratio="(ref)"
        [[ -n $ref ]] && ratio=$(awk -v r="$(median "${secs[$ref]}")" -v s="$m" -v name="${ref#"$group "}" \
            'BEGIN { printf "%.2fx %s", r / s, name }')
        mem=""; [[ -n ${peak[$op]:-} ]] && mem=$(( ${peak[$op]} / 1024 ))
        awk -v op="$label" -v s="$m" -v n="$size" -v ratio="$ratio" -v mem="$mem" -v all="${secs[$op]}" 'BEGIN {
            printf "%-28s %9.3f %9.1f %12s %9s  %s\n", op, s, n / s / 1e6, ratio, mem, all
        }'
    done
done
