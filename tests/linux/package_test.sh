#!/usr/bin/env bash
# The .deb as a user meets it: made by CPack from the build tree, checked by
# lintian (errors fail; the warnings are listed in the README), installed with
# dpkg, run from its installed place (help, version, list, a backup of a
# virtual card, the window from /usr/lib/brellow), its desktop entry and
# AppStream metadata validated, its man page and bash completion read back,
# then removed.
set -euo pipefail
build_dir=$(realpath "${1:?usage: package_test.sh BUILD_DIR}")
here=$(dirname "${BASH_SOURCE[0]}")
source_dir=$(realpath "$here/../..")
if [[ $(id -u) != 0 ]]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
for tool in cpack dpkg dpkg-shlibdeps lintian desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (tools/install-deps.sh installs it)"
    exit 77
  fi
done
# Never replace or remove a brellow the machine had before.
if dpkg-query -W -f='${Status}' brellow 2>/dev/null | grep -q installed; then
  echo "skipped: a brellow package is installed already; it is left alone"
  exit 77
fi
source "$here/checks.sh"
work=$(mktemp -d)
chmod 755 "$work"
installed=
running=
cleanup() {
  [[ -n $running ]] && kill "$running" 2>/dev/null
  [[ -n $installed ]] && dpkg --purge brellow >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
said() { grep -qF -- "$2" "$1"; }
run() {  # run NAME COMMAND...: status in $status, output in $work/NAME.txt
  set +e
  (cd "$work" && XDG_SESSION_ID="brellow-package-$$-$1" "${@:2}") >"$work/$1.txt" 2>&1
  status=$?
  set -e
}

(cd "$build_dir" && cpack -G DEB -B "$work/package" >"$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt"; exit 1; }
deb=$(echo "$work"/package/brellow_*.deb)
check "CPack made the package" test -f "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check "its dependencies come from the libraries it links (dpkg-shlibdeps)" \
  bash -c '[[ $1 == *libc6* && $1 == *libssl3* ]]' _ "$depends"

# lintian: errors fail; the warnings are printed.
set +e
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1
lintian_status=$?
set -e
cat "$work/lintian.txt"
check "lintian finds no error" test "$lintian_status" = 0

run install dpkg -i "$deb"
[[ $status == 0 ]] && installed=yes
check "dpkg -i installs it" test "$status" = 0
check "the program is /usr/bin/brellow" test "$(command -v brellow)" = /usr/bin/brellow
check "its window module is in /usr/lib/brellow" test -f /usr/lib/brellow/brellow-window.so

version=$(python3 -c 'import json,sys; print(".".join(map(str, json.load(open(sys.argv[1]))["version"]["productVersion"])))' \
  "$source_dir/res/resources.json")
run help brellow --help
check "brellow --help: status 0" test "$status" = 0
check "brellow --help: lists --backup" said "$work/help.txt" "--backup=IMAGE"
run version brellow --version
check "brellow --version: status 0" test "$status" = 0
check "brellow --version: the version resource's $version" test "$(cat "$work/version.txt")" = "brellow $version"
run list brellow --list
check "brellow --list as root: status 0" test "$status" = 0
truncate -s 64M "$work/card.bin"
head -c 1M /dev/urandom | dd of="$work/card.bin" conv=notrunc status=none
run backup brellow --vcard="file=$work/card.bin,letter=E" --disk=1 --backup="$work/card.img" MODE=ALL
check "a backup of a virtual card: status 0" test "$status" = 0
check "a backup of a virtual card: the image equals the card" cmp "$work/card.img" "$work/card.bin"

# The window from the installed place, on Qt's offscreen platform.
mkdir -m 700 "$work/runtime"
(cd "$work" && XDG_SESSION_ID="brellow-package-$$-window" XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen \
  exec brellow --vcard="file=$work/card.bin,letter=E") >"$work/window.txt" 2>&1 &
running=$!
module_mapped() { grep -q /usr/lib/brellow/brellow-window.so "/proc/$running/maps" 2>/dev/null; }
for _ in $(seq 100); do module_mapped && break; sleep 0.1; done
check "the window loads /usr/lib/brellow/brellow-window.so" module_mapped
check "and stays open" kill -0 "$running"
kill "$running" 2>/dev/null || true
wait "$running" 2>/dev/null || true
running=

check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate /usr/share/applications/brellow.desktop
check "appstreamcli validate accepts the metadata" \
  appstreamcli validate --no-net /usr/share/metainfo/com.halvex.brellow.metainfo.xml
check "the icon is in the hicolor theme" test -s /usr/share/icons/hicolor/48x48/apps/brellow.png
check "the polkit action lets pkexec start /usr/bin/brellow with its window" python3 -c '
import sys, xml.etree.ElementTree as tree
action = tree.parse(sys.argv[1]).getroot().find("action")
notes = {note.get("key"): note.text for note in action.findall("annotate")}
sys.exit(not (action.get("id") == "com.halvex.brellow.run"
              and notes.get("org.freedesktop.policykit.exec.path") == "/usr/bin/brellow"
              and notes.get("org.freedesktop.policykit.exec.allow_gui") == "true"))' \
  /usr/share/polkit-1/actions/com.halvex.brellow.policy
man_text=$(MANWIDTH=200 man -l /usr/share/man/man1/brellow.1.gz 2>/dev/null || zcat /usr/share/man/man1/brellow.1.gz)
check "the man page has the switches of --help" bash -c '[[ $1 == *--recover=IMAGE* && $1 == *--progress=* ]]' _ "$man_text"
check "and the version" bash -c '[[ $1 == *"$2"* ]]' _ "$man_text" "$version"

# Bash completion, as bash-completion loads it.
completes() {  # completes LINE EXPECTED...: the line as typed, its last word completed
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source /usr/share/bash-completion/completions/brellow
    # The words as bash splits the line: at blanks, and "=" a word of its own.
    COMP_LINE=$1; COMP_POINT=${#1}; shift
    read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
    [[ $COMP_LINE == *[=\ ] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _brellow brellow "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}" 2>/dev/null
    for wanted; do printf "%s\n" "${COMPREPLY[@]}" | grep -qxF -- "$wanted" || exit 1; done' _ "$@"
}
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  # LINE|EXPECTED...
  completion_cases=(
    "brellow --ver|--version"
    "brellow --re|--recover="
    "brellow --card=|sd cfast"
    "brellow --progress=l|lines"
    "brellow --disk=1 MO|MODE=ALL"
  )
  for case in "${completion_cases[@]}"; do
    read -ra expected <<<"${case#*|}"
    check "completion of \"${case%%|*}\": ${expected[*]}" completes "${case%%|*}" "${expected[@]}"
  done
  not_completes() { ! completes "$@"; }
  check "completion: a value --card does not take is not offered" not_completes "brellow --card=" lines
else
  echo "note: bash-completion missing, the completion is not tried"
fi

run remove dpkg --purge brellow
check "dpkg --purge removes it" test "$status" = 0
[[ $status == 0 ]] && installed=
check "nothing is left in /usr/bin or /usr/lib/brellow" bash -c '[[ ! -e /usr/bin/brellow && ! -e /usr/lib/brellow ]]'
report_checks
