# Running the i686 Windows programs: wine32's loader is an i386 Linux program,
# which a kernel without 32-bit support runs only through a qemu-i386
# registered in binfmt_misc. Sourced by tools/install-deps.sh (to register
# it) and by the scripts that run the Windows programs (to find out whether
# the i686 ones can, to share one Wine session among them, and to keep the
# x86_64 ones off qemu).

wine32_loader=${WINE32:-/usr/lib/wine/wine}
binfmt_dir=/proc/sys/fs/binfmt_misc

# The qemu that runs them: Debian 12's own (7.2) starts every 32-bit Wine
# process for minutes, the one of bookworm-backports (10.0) in seconds. It is
# kept outside the build tree, as the registration that uses it is the
# machine's and outlives any checkout.
backports_qemu=/opt/brellow-qemu/qemu-i386

# i386_entries: the registrations, enabled or not, that claim i386 ELF
# programs (their magic starts like one and names machine 3 at byte 18).
i386_entries() {
    local entry magic
    for entry in "$binfmt_dir"/*; do
        [[ -f $entry && ${entry##*/} != register && ${entry##*/} != status ]] || continue
        magic=$(awk '$1 == "magic" {print $2}' "$entry" 2>/dev/null)
        [[ ${magic:0:10} == 7f454c4601 && ${magic:36:4} == 0300 ]] && echo "$entry"
    done
    return 0
}

# entry_interpreter ENTRY: the program a binfmt_misc registration runs.
entry_interpreter() {
    awk '$1 == "interpreter" {print $2}' "$1" 2>/dev/null
}

# qemu_at_least_8 PROGRAM: PROGRAM runs and says it is qemu 8 or later.
qemu_at_least_8() {
    local major
    major=$(timeout 10 "$1" --version 2>/dev/null | sed -n '1s/^qemu-[^ ]* version \([0-9][0-9]*\)\..*/\1/p')
    [[ -n $major ]] && ((major >= 8))
}

# slow_i386_interpreter: an enabled i386 registration runs a program older
# than qemu 8 (or none that runs); prints it.
slow_i386_interpreter() {
    local entry interpreter
    for entry in $(i386_entries); do
        [[ $(head -n1 "$entry" 2>/dev/null) == enabled ]] || continue
        interpreter=$(entry_interpreter "$entry")
        qemu_at_least_8 "$interpreter" && continue
        echo "$interpreter"
        return 0
    done
    return 1
}

# fetch_backports_qemu: puts the qemu-i386 of the qemu-user package of this
# release's backports at $backports_qemu, unless a qemu 8 or later is there.
# It comes through a private apt list of the machine's own Debian mirrors, so
# the machine's apt sources stay as they are. Only that program and its
# copyright are taken from the package: the whole of it unpacks to 370 MB.
fetch_backports_qemu() (
    qemu_at_least_8 "$backports_qemu" && exit 0
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n $codename ]] || { echo "$0: this system names no release (VERSION_CODENAME)" >&2; exit 1; }
    work=$(mktemp -d) || exit 1
    chmod 755 "$work"  # apt downloads as its own user
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/deb" "$work/root"
    # The mirrors of the release itself (not of its security archive), with
    # their options, at the release's backports.
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $list ]] || continue
        sed -n "s|^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*debian[^ ]*\) $codename .*|deb \1\2 $codename-backports main|p" "$list"
    done >"$work/parts/backports.list"
    for list in /etc/apt/sources.list.d/*.sources; do
        [[ -f $list ]] || continue
        awk -v suite="$codename" '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uris ~ /debian/)
                    printf "Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\n%s\n",
                        uris, suite, key == "" ? "" : "Signed-By: " key "\n"
                types = uris = suites = key = ""
            }
            /^[ \t]*$/ { flush(); next }
            sub(/^Types:[ \t]*/, "") { types = $0 }
            sub(/^URIs:[ \t]*/, "") { uris = $0 }
            sub(/^Suites:[ \t]*/, "") { suites = $0 }
            sub(/^Signed-By:[ \t]*/, "") { key = $0 }
            END { flush() }' "$list"
    done >"$work/parts/backports.sources"
    if [[ ! -s $work/parts/backports.list && ! -s $work/parts/backports.sources ]]; then
        echo "deb http://deb.debian.org/debian $codename-backports main" >"$work/parts/backports.list"
    fi
    apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
                 -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
    if ! apt-get "${apt_options[@]}" update >"$work/log" 2>&1 ||
        ! (cd "$work/deb" && apt-get "${apt_options[@]}" download "qemu-user/$codename-backports") >>"$work/log" 2>&1; then
        grep -v '^\(Get\|Hit\|Ign\|Fetched\|Reading\)' "$work/log" | tail -n 5 >&2
        exit 1
    fi
    dpkg-deb --fsys-tarfile "$work"/deb/qemu-user_*.deb |
        tar -x -C "$work/root" ./usr/bin/qemu-i386 ./usr/share/doc/qemu-user/copyright || exit 1
    if ! qemu_at_least_8 "$work/root/usr/bin/qemu-i386"; then
        echo "$0: the qemu-i386 of $codename-backports does not run here or is older than qemu 8" >&2
        exit 1
    fi
    # Renamed into place: a registration may hold the one it replaces open.
    mkdir -p "${backports_qemu%/*}" &&
        cp "$work/root/usr/share/doc/qemu-user/copyright" "${backports_qemu%/*}/copyright" &&
        cp "$work/root/usr/bin/qemu-i386" "$backports_qemu.new" &&
        mv -f "$backports_qemu.new" "$backports_qemu" || exit 1
    echo "qemu for the i686 Windows programs: $("$backports_qemu" --version | head -n1) at $backports_qemu"
)

# register_i386_interpreter: mounts binfmt_misc where it is not, and registers
# bookworm-backports' qemu-i386 for i386 ELF programs, flag F (the program is
# opened now, so it serves in chroots and namespaces too), where no
# registration for them runs qemu 8 or later. One that does not is replaced
# (one with F keeps its program open, so it is removed and made anew); the
# other registrations are left alone. Says plainly why it cannot, and fails
# then.
register_i386_interpreter() {
    local cannot="the i686 Windows programs cannot run here; their tests will be skipped"
    local entry old=()
    if [[ ! -f $binfmt_dir/register ]] &&
        ! mount -t binfmt_misc binfmt_misc "$binfmt_dir" 2>/dev/null; then
        echo "$0: binfmt_misc cannot be mounted at $binfmt_dir: $cannot" >&2
        return 1
    fi
    for entry in $(i386_entries); do
        qemu_at_least_8 "$(entry_interpreter "$entry")" && return 0
        old+=("$entry")
    done
    if ! fetch_backports_qemu; then
        echo "$0: qemu-user (qemu 8 or later) cannot be fetched from the release's backports: $cannot" >&2
        return 1
    fi
    for entry in "${old[@]}"; do
        echo "Replacing the i386 registration ${entry##*/} ($(entry_interpreter "$entry"), older than qemu 8)"
        if ! echo -1 >"$entry" 2>/dev/null; then
            echo "$0: the i386 registration $entry cannot be removed: $cannot" >&2
            return 1
        fi
    done
    # The ELF header of an i386 executable or shared object, as qemu's own
    # binfmt table gives it.
    local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    if ! printf '%s' ":qemu-i386:M::$magic:$mask:$backports_qemu:F" >"$binfmt_dir/register" 2>/dev/null; then
        echo "$0: $backports_qemu cannot be registered in $binfmt_dir: $cannot" >&2
        return 1
    fi
}

# wine32_runs: the 32-bit runs are not turned off (BRELLOW_WINE32=0), wine32
# is installed, no i386 registration runs a qemu older than 8 (each 32-bit
# process would start for minutes) and the loader runs; otherwise prints why
# not and fails.
wine32_runs() {
    if [[ ${BRELLOW_WINE32:-1} == 0 ]]; then
        echo "the i686 programs' runs under wine32 are turned off (BRELLOW_WINE32=0)"
        return 1
    fi
    if [[ ! -x $wine32_loader ]]; then
        echo "no wine32 at $wine32_loader (Debian's wine32:i386, tools/install-deps.sh)"
        return 1
    fi
    local slow
    if slow=$(slow_i386_interpreter); then
        echo "i386 programs run under $slow, older than qemu 8, which starts each 32-bit Wine process" \
             "for minutes (tools/install-deps.sh registers the backports' qemu)"
        return 1
    fi
    if ! timeout 120 "$wine32_loader" --version >/dev/null 2>&1; then
        echo "$wine32_loader does not run: this kernel runs no i386 program and binfmt_misc has no" \
             "qemu for them (tools/install-deps.sh registers it where it can)"
        return 1
    fi
}

# pe_is_i386 FILE: FILE is a 32-bit x86 Windows program (PE machine 0x14c).
pe_is_i386() {
    local header machine
    [[ -f $1 ]] || return 1
    header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
    [[ -n $header ]] || return 1
    machine=$(od -An -tx2 -j$((header + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
    [[ $machine == 014c ]]
}

# prepare_wine32_prefix: makes the 32-bit prefix $WINEPREFIX with $wine (the
# wine32 loader) and $wineserver, where it is missing or was made by another
# Wine; under qemu that takes minutes, so it is kept in the build tree and
# made once. It draws the Japanese dialog font as the 64-bit prefixes of the
# Japanese tests do (tools/wine-fonts.sh). A prefix this function did not make
# (no stamp) is used as it is, never remade. Parallel runs wait for the one
# that makes it.
prepare_wine32_prefix() {
    local version stamp=$WINEPREFIX/.brellow-wine-version
    version=$("$wine" --version 2>/dev/null) || return 1
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [[ -f $WINEPREFIX/system.reg ]]; then
            [[ ! -f $stamp || $(cat "$stamp") == "$version" ]] && exit 0
            echo "The 32-bit Wine prefix $WINEPREFIX was made by $(cat "$stamp"); making it anew" >&2
            rm -rf "$WINEPREFIX"
        fi
        echo "Preparing the 32-bit Wine prefix $WINEPREFIX (half a minute or more under qemu) ..." >&2
        # No menu entries for the prefix's programs: under qemu they cost a minute.
        export WINEARCH=win32 WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
        "$wine" wineboot -i </dev/null >/dev/null 2>&1
        # The font in the session wineboot started: a new one costs minutes.
        source "$(dirname "${BASH_SOURCE[0]}")/wine-fonts.sh"
        use_japanese_dialog_font || { echo "the Japanese dialog font could not be set in $WINEPREFIX" >&2; exit 1; }
        # Until every program of the prefix's making has ended: minutes under qemu.
        "$wineserver" -w
        if [[ ! -f $WINEPREFIX/system.reg ]]; then
            echo "wineboot could not prepare $WINEPREFIX" >&2
            exit 1
        fi
        echo "$version" >"$stamp"
    ) 9>"$WINEPREFIX.lock"
}

# wine64_alone: prints a wine64 loader that runs 64-bit programs only. Wine's
# 64-bit loader takes the 32-bit one from its own folder (symlinks resolved),
# and where wine32 is installed each fresh 64-bit prefix then sets up its
# 32-bit half too, through qemu: minutes. A copy of wine64 in a folder of its
# own, build/wine64-alone/lib/wine, beside which no `wine` lies, finds Wine's
# libraries and data by the same relative paths (linked there) and no 32-bit
# loader, so its prefixes are made as where wine32 is missing. Falls back on
# the installed wine64 where the copy does not run.
wine64_alone() {
    local installed=/usr/lib/wine/wine64 root
    [[ -x $installed ]] || { echo "$installed"; return; }
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wine64-alone
    mkdir -p "${root%/*}"
    (
        # Parallel runs: one makes it, the others wait and use it.
        flock 9
        # Missing, or a copy of the Wine before an upgrade.
        cmp -s "$installed" "$root/lib/wine/wine64" && exit 0
        rm -rf "$root"
        mkdir -p "$root/lib/wine" "$root/lib/x86_64-linux-gnu" "$root/share"
        cp "$installed" "$root/lib/wine/wine64"
        # The installed server script, as the installed loader has it (the
        # server ends with the last program, -p0).
        ln -s /usr/lib/wine/wineserver "$root/lib/wine/wineserver"
        ln -s /usr/lib/x86_64-linux-gnu/wine "$root/lib/x86_64-linux-gnu/wine"
        ln -s /usr/share/wine "$root/share/wine"
    ) 9>"$root.lock"
    if WINEDEBUG=-all "$root/lib/wine/wine64" --version >/dev/null 2>&1; then
        echo "$root/lib/wine/wine64"
    else
        echo "$installed"
    fi
}

# pick_wine PROGRAM PREFIX32 PREFIX64: the Wine for PROGRAM in $wine and its
# prefix in $WINEPREFIX (exported): wine32 and PREFIX32 for an i686 program,
# $wine_i386 then set, else wine64 and PREFIX64. WINE overrides the loader.
# Exits 77 (skipped) where wine32 cannot run.
pick_wine() {
    wine_i386=
    if pe_is_i386 "$1"; then
        wine_i386=1
        wine=${WINE:-$wine32_loader}
        export WINEPREFIX=$2
        local reason
        if ! reason=$(wine32_runs); then
            echo "SKIP: $reason"
            exit 77
        fi
    else
        wine=${WINE:-$(wine64_alone)}
        export WINEPREFIX=$3
    fi
}

# The 32-bit runs share one Wine session. Under qemu, each new session starts
# Wine's own programs again (the services, the device manager, the desktop),
# which costs minutes: start_wine32_session keeps the server (-p) and one idle
# program alive, so they start once. $WINEPREFIX.session names the idle
# program and the session's display while it runs; the scripts of the i686
# programs join it there and leave it running.

# wine32_session_live: a session runs in $WINEPREFIX; exports its DISPLAY.
wine32_session_live() {
    local pid display
    [[ -f $WINEPREFIX.session ]] || return 1
    read -r pid display <"$WINEPREFIX.session" || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    export DISPLAY=$display
}

# start_wine32_session: the session in $WINEPREFIX (made where needed), on
# the display in DISPLAY, with $wine and $wineserver; returns once Wine's
# own programs are up.
# The session's programs outlive the caller's locks: they get none of the
# descriptors the scripts lock (8 and 9), or the next run would wait on a lock
# the session holds for ever.
start_wine32_session() {
    prepare_wine32_prefix || return 1
    "$wineserver" -p 2>/dev/null 8>&- 9>&-
    # cmd.exe reads its own pipe, which never ends: it waits until killed.
    local idle=$WINEPREFIX.session-idle
    rm -f "$idle"
    mkfifo "$idle" || return 1
    "$wine" cmd.exe <>"$idle" >/dev/null 2>&1 8>&- 9>&- &
    echo "$! $DISPLAY" >"$WINEPREFIX.session"
    # A program of its own once the session is up.
    timeout 1200 "$wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 8>&- 9>&-
}

# stop_wine32_session: ends every program of the session, and its server.
stop_wine32_session() {
    timeout 120 "$wineserver" -k 2>/dev/null
    rm -f "$WINEPREFIX.session" "$WINEPREFIX.session-idle"
}
