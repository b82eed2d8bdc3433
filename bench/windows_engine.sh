#!/usr/bin/env bash
# The x86_64 Windows program's deflate engines, under Wine: its compressed
# backup and recovery with ISA-L against the same program built with zlib, and
# pigz -1 / pigz -d on the same card, in the same rounds, every run cold and
# timed whole (Wine's start included: users wait for it too) up to its output
# being on disk. Every result is compared with the card. See bench/README.md.
#
# usage: bench/windows_engine.sh [SIZE] [--files] [--runs=N] [--dir=DIR] [ISAL_COM ZLIB_COM]
#   SIZE      card size in bytes, a multiple of 512 (default 268435456)
#   --files   the card is an ext4 file system of real files (default: half
#             random, half repeating text)
#   --runs=N  timed runs per operation, the median is reported (default 3)
#   --dir=D   where the temporary files go (default $TMPDIR or /tmp)
#   ISAL_COM  Brellow.com built with ISA-L (default build/mingw-x64's)
#   ZLIB_COM  Brellow.com built with zlib (default build/mingw-x64-zlib's,
#             configured and built if missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/bench/common.sh"
size=268435456
runs=3
files=0
base=${TMPDIR:-/tmp}
programs=()
for arg in "$@"; do
    case $arg in
        --runs=*) runs=${arg#--runs=} ;;
        --files) files=1 ;;
        --dir=*) base=${arg#--dir=} ;;
        -h|--help) sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option: $arg" ;;
        *) if [[ $arg =~ ^[0-9]+$ ]]; then size=$arg; else programs+=("$arg"); fi ;;
    esac
done
(( size % 512 == 0 && size > 16 * 1024 * 1024 )) || die "size must be a multiple of 512 above 16 MiB"
(( ${#programs[@]} == 0 || ${#programs[@]} == 2 )) || die "give both programs, or neither"
for tool in pigz unzip /usr/lib/wine/wine64 /usr/lib/wine/wineserver; do
    command -v "$tool" >/dev/null || die "$tool is missing (tools/install-deps.sh)"
done
if (( ${#programs[@]} == 0 )); then
    programs=("$repo/build/mingw-x64/app/Brellow.com" "$repo/build/mingw-x64-zlib/app/Brellow.com")
    if [[ ! -x ${programs[0]} ]]; then
        echo "building ${programs[0]} ..." >&2
        (cd "$repo" && cmake --preset mingw-x64 >/dev/null &&
            cmake --build build/mingw-x64 --target brellow_console >/dev/null)
    fi
    if [[ ! -x ${programs[1]} ]]; then
        echo "building ${programs[1]} ..." >&2
        (cd "$repo" && cmake --preset mingw-x64 -B build/mingw-x64-zlib -DBRELLOW_DEFLATE_ENGINE=zlib >/dev/null &&
            cmake --build build/mingw-x64-zlib --target brellow_console >/dev/null)
    fi
fi
for program in "${programs[@]}"; do [[ -x $program ]] || die "no program at $program"; done

work=$(mktemp -d "$base/brellow-bench.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
stop_wine() { /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap stop_wine EXIT
trap 'exit 130' INT TERM
card=$work/card.bin
card2=$work/card2.bin
if (( files )); then make_files_card "$card" "$size"; else make_card_data "$card" "$size"; fi
cp "${programs[0]}" "$work/isal.com"
cp "${programs[1]}" "$work/zlib.com"
# One Wine session for every run, so no run pays for the prefix or the server.
echo "preparing a Wine prefix in $WINEPREFIX ..." >&2
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 "$work/isal.com" --help >/dev/null 2>&1 || die "the ISA-L program does not start under Wine"

windows() { echo "Z:${1//\//\\}"; }
# run_brellow times "$brellow" (here Wine, given the program) for its peak memory.
brellow=/usr/lib/wine/wine64
# ENGINE [SWITCH]: a compressed backup of the card into ENGINE.zip.
ours_backup() {
    local engine=$1
    shift
    rm -f "$work/$engine.zip"
    run_brellow "$work/$engine.com" --vcard="file=$(windows "$card"),size=$size,letter=E,disk=1" --disk=1 \
        --backup="$(windows "$work/$engine.zip")" --compress --overwrite "$@" MODE=ALL
}
ours_recover() {
    local engine=$1
    shift
    rm -f "$card2"
    truncate -s "$size" "$card2"
    run_brellow "$work/$engine.com" --vcard="file=$(windows "$card2"),size=$size,letter=F,disk=2" --disk=2 \
        --recover="$(windows "$work/$engine.zip")" --yes "$@" MODE=ALL && sync "$card2"
}
pigz_backup()  { pigz -1 -c "$card" >"$work/card.gz" && sync "$work/card.gz"; }
pigz_recover() { pigz -d -c "$work/card.gz" >"$card2" && sync "$card2"; }
same_as_card() { cmp "$card" "$1" >/dev/null || die "$2 did not reproduce the card"; }

for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: backup ..." >&2
    measure "backup isa-l zip" ours_backup isal
    unzip -p "$work/isal.zip" >"$card2"; same_as_card "$card2" "the ISA-L archive"
    measure "backup zlib zip" ours_backup zlib
    unzip -p "$work/zlib.zip" >"$card2"; same_as_card "$card2" "the zlib archive"
    measure "backup pigz -1" pigz_backup
done
for (( r = 1; r <= runs; r++ )); do
    echo "round $r/$runs: recovery ..." >&2
    measure "recovery isa-l zip" ours_recover isal;  same_as_card "$card2" "the ISA-L recovery"
    measure "recovery zlib zip" ours_recover zlib;   same_as_card "$card2" "the zlib recovery"
    measure "recovery pigz -d" pigz_recover;         same_as_card "$card2" "pigz -d"
done

echo "x86_64 Windows program under Wine, card $size bytes$( (( files )) && echo ' of real files'), median of $runs"
echo "archive: ISA-L $(stat -c %s "$work/isal.zip"), zlib $(stat -c %s "$work/zlib.zip"), pigz -1 $(stat -c %s "$work/card.gz") bytes"
printf '%-22s %9s %9s %12s %12s %9s\n' operation seconds MB/s "vs zlib" "vs pigz" "peak MiB"
for op in backup recovery; do
    reference="pigz -1"; [[ $op == recovery ]] && reference="pigz -d"
    zlib_s=$(median "${secs[$op zlib zip]}")
    pigz_s=$(median "${secs[$op $reference]}")
    for label in "$op isa-l zip" "$op zlib zip" "$op $reference"; do
        s=$(median "${secs[$label]}")
        kib=${peak[$label]:-}
        printf '%-22s %9.3f %9.1f %11.2fx %11.2fx %9s\n' "$label" "$s" \
            "$(awk -v n="$size" -v s="$s" 'BEGIN { print n / s / 1e6 }')" \
            "$(awk -v a="$zlib_s" -v b="$s" 'BEGIN { print a / b }')" \
            "$(awk -v a="$pigz_s" -v b="$s" 'BEGIN { print a / b }')" \
            "${kib:+$(( kib / 1024 ))}"
    done
done
