#!/usr/bin/env bash
# Raw backup/recovery throughput of brellow against dd bs=16M on the same data,
# in one run. See bench/README.md for what is measured and how to read it.
#
# usage: bench/raw_transfer.sh [SIZE] [--loop] [--runs=N] [--dir=DIR] [BRELLOW]
#   SIZE     card size in bytes, a multiple of 512 (default 2000000000)
#   --loop   use loop devices as the cards instead of file-backed virtual cards
#   --runs=N timed runs per operation, the median is reported (default 3)
#   --dir=D  where the temporary card and image files go (default $TMPDIR or /tmp)
#   BRELLOW  the binary (default build/linux/app/brellow, built if missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size=2000000000
loop=0
runs=3
base=${TMPDIR:-/tmp}
brellow=""

for arg in "$@"; do
    case $arg in
        --loop) loop=1 ;;
        --runs=*) runs=${arg#--runs=} ;;
        --dir=*) base=${arg#--dir=} ;;
        -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

make_card_data "$card" "$size"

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

ours_backup()    { rm -f "$img"; "$brellow" "${src_card[@]}" --backup="$img" --overwrite "$@" MODE=ALL; }
dd_backup()      { rm -f "$img"; dd if="$src" of="$img" bs=16M conv=fsync "${dd_read[@]}" status=none; }
# The virtual card writes into its backing file's page cache and does not
# flush it; dd is timed with conv=fsync, so brellow's recovery is timed up to
# the same point: the card's data on disk. On a loop device this sync is ~0.
ours_recover()   { "$brellow" "${dst_card[@]}" --recover="$img" --yes "$@" MODE=ALL && sync "$dst"; }
dd_recover()     { dd if="$img" of="$dst" bs=16M "${dd_write[@]}" status=none; }

ops_backup=("backup brellow verify" "backup brellow no-verify" "backup dd")
ops_recover=("recovery brellow verify" "recovery brellow no-verify" "recovery dd")

# Runs are interleaved (one of each per round) so drift in the machine's
# state does not favour one tool.
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: backup ..." >&2
    measure "${ops_backup[0]}" ours_backup;               check "$card" "$img" "${ops_backup[0]}"
    measure "${ops_backup[1]}" ours_backup --no-verify;   check "$card" "$img" "${ops_backup[1]}"
    measure "${ops_backup[2]}" dd_backup;                 check "$card" "$img" "${ops_backup[2]}"
done
# The image every recovery reads is the last backup, just checked equal to the card.
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: recovery ..." >&2
    fresh_card2; measure "${ops_recover[0]}" ours_recover;             check "$img" "$dst" "${ops_recover[0]}"
    fresh_card2; measure "${ops_recover[1]}" ours_recover --no-verify; check "$img" "$dst" "${ops_recover[1]}"
    fresh_card2; measure "${ops_recover[2]}" dd_recover;               check "$img" "$dst" "${ops_recover[2]}"
done


echo
echo "raw transfer: $size bytes, $mode"
echo "brellow: $brellow"
echo "data: first half /dev/urandom, rest repeating text; page cache dropped before each run"
echo "median of $runs runs; MB/s = 10^6 bytes/s; ratio = our throughput / dd's"
printf '%-30s %9s %9s %10s   %s\n' operation seconds MB/s ratio runs
for group in backup recovery; do
    if [[ $group == backup ]]; then ops=("${ops_backup[@]}"); else ops=("${ops_recover[@]}"); fi
    ref=$(median "${secs[$group dd]}")
    for op in "${ops[@]}"; do
        m=$(median "${secs[$op]}")
        label=$op
        [[ $op == *dd ]] && label="$group dd bs=16M"
        awk -v op="$label" -v s="$m" -v ref="$ref" -v n="$size" -v all="${secs[$op]}" 'BEGIN {
            ratio = (op ~ / dd /) ? "(ref)" : sprintf("%.2fx dd", ref / s)
            printf "%-30s %9.3f %9.1f %10s  %s\n", op, s, n / s / 1e6, ratio, all
        }'
    done
done
