# Shared by the benchmarks: the card data, cold-cache timing and medians.
# Sourced; expects $work (a private temporary folder) and sets nothing else.

die() { echo "${0##*/}: $*" >&2; exit 1; }

# The binary to measure: the one given, or the linux preset's, built if missing.
find_brellow() {
    local repo=$1 given=$2 brellow
    brellow=${given:-$repo/build/linux/app/brellow}
    if [[ -z $given && ! -x $brellow ]]; then
        echo "building $brellow ..." >&2
        (cd "$repo" && cmake --preset linux >/dev/null &&
            cmake --build --preset linux --target brellow >/dev/null)
    fi
    [[ -x $brellow ]] || die "no brellow binary at $brellow"
    readlink -f "$brellow"
}

# The card: the first half random (defeats compression, dedup and any
# zero-detection), the rest a repeating text block (like files on a card, and
# a fair input for the compressors). No zeros, so a sparse file cannot cheat.
make_card_data() {
    local card=$1 size=$2 half=$(( $2 / 2 ))
    echo "creating a $size-byte card in $work ..." >&2
    head -c "$half" /dev/urandom >"$card"
    seq -f 'record %08g: brellow transfer benchmark, a line of card text that repeats' 1 16384 >"$work/block.txt"
    while cat "$work/block.txt"; do :; done | head -c $(( size - half )) >>"$card"
    rm -f "$work/block.txt"
    [[ $(stat -c %s "$card") -eq $size ]] || die "card data has the wrong size"
}

# A card of real files: an ext4 file system of SIZE bytes made by mke2fs
# from a copy of the machine's libraries, programs and documents (no mount,
# no root), the rest of the card the file system's own free blocks.
make_files_card() {
    local card=$1 size=$2 tree=$work/tree budget=$(( $2 * 8 / 10 ))
    echo "creating a $size-byte card of real files in $work ..." >&2
    mkdir -p "$tree"
    # One pass picks the files that fit the budget, one tar copies them all.
    find /usr/lib /usr/bin /usr/share/doc /usr/share/locale -type f -size -8M -printf '%s %p\n' 2>/dev/null |
        awk -v budget="$budget" '{
            if (used + $1 > budget) next
            used += $1
            print substr($0, length($1) + 2)
            if (used > budget - 65536) exit
        }' | tar -cf - -T - 2>/dev/null | tar -xf - -C "$tree" 2>/dev/null || true
    rm -f "$card"
    mke2fs -q -t ext4 -F -d "$tree" "$card" $(( size / 1024 ))k >/dev/null || die "mke2fs failed"
    rm -rf "$tree"
    truncate -s "$size" "$card"
    # Free blocks read as zeros; the sparse file must not make reading them free.
    fallocate -l "$size" "$card" 2>/dev/null || true
}

# Peak resident memory of each label, in KiB (GNU time, where installed).
declare -A peak
record_peak() {
    local label=$1 file=$2 kib
    [[ -s $file ]] || return 0
    kib=$(tail -1 "$file")
    [[ $kib =~ ^[0-9]+$ ]] || return 0
    (( kib > ${peak[$label]:-0} )) && peak[$label]=$kib
    return 0
}

# Runs the measured program ($brellow), noting its peak resident memory.
run_brellow() {
    if [[ -x /usr/bin/time ]]; then
        /usr/bin/time -a -o "$work/peak" -f %M "$brellow" "$@"
    else
        "$brellow" "$@"
    fi
}

# Every timed run starts with nothing of the data in the page cache.
drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
}

# Times "$@" cold and prints the seconds; any failure ends the benchmark.
timed() {
    drop_caches
    local t0 t1 log=$work/run.log
    rm -f "$work/peak"
    t0=$(date +%s.%N)
    if ! "$@" >"$log" 2>&1; then
        echo "FAILED: $*" >&2
        tail -c 2000 "$log" >&2
        exit 1
    fi
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

declare -A secs
# Takes the label and the command; the assignment makes a failed run end the
# benchmark (set -e does not see a failure inside an argument).
measure() {
    local label=$1 t
    shift
    t=$(timed "$@")
    secs[$label]="${secs[$label]:-} $t"
    record_peak "$label" "$work/peak"
}

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# brellow allows one instance per login session; a private session name keeps
# other brellow runs on this machine (tests, other benchmarks) from refusing
# ours midway. The cards here are private, so nothing else can touch them.
export XDG_SESSION_ID=brellow-bench-$$
