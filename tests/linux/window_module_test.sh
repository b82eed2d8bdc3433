#!/usr/bin/env bash
# The program reads Qt only when it shows its window. A command-line run maps
# no Qt library; a start without an action opens the window from the module
# beside the program (brellow-window.so), on Qt's offscreen platform and on a
# real X display; a program whose directory has no module, or a broken one,
# says so and offers its command line. The module is looked for beside the
# program only, never in the current directory or the loader's paths.
set -euo pipefail
brellow=${1:?usage: window_module_test.sh PATH_TO_BRELLOW}
brellow=$(realpath "$brellow")
app_dir=$(dirname "$brellow")
module=$app_dir/brellow-window.so
here=$(dirname "${BASH_SOURCE[0]}")
work=$(mktemp -d)
running=
xvfb_pid=
cleanup() {
  [[ -n $running ]] && kill "$running" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/checks.sh"
said() { grep -qF -- "$2" "$1"; }
not_said() { ! grep -qF -- "$2" "$1"; }

# Each run is a session of its own: the window runs once per session.
runs=0
next_session() { runs=$((runs + 1)); export XDG_SESSION_ID="brellow-window-$$-$runs"; }
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# The offscreen platform unless a test names a display.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
# A virtual card: the window never meets the machine's disks.
truncate -s 64M "$work/card.bin"
card=(--vcard="file=$work/card.bin,letter=E,disk=1")

# The command line: the loader's own log of what it loads has no Qt in it.
# libstdc++ in the same log shows that the log is there to be read.
command_line_cases=(
  "help|--help"
  "list|${card[*]} --list"
  "backup|${card[*]} --disk=1 --backup=$work/a.img MODE=ALL"
)
for case in "${command_line_cases[@]}"; do
  name=${case%%|*}
  read -ra arguments <<<"${case#*|}"
  next_session
  set +e
  LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld-$name" "$brellow" "${arguments[@]}" >"$work/$name.txt" 2>&1
  status=$?
  set -e
  check "$name: status 0" test "$status" = 0
  check "$name: the loader's log lists the libraries it loads" grep -q 'libstdc++' "$work/ld-$name".*
  check "$name: no Qt library is loaded" not_said <(cat "$work/ld-$name".*) libQt6
  check "$name: nor the window module" not_said <(cat "$work/ld-$name".*) brellow-window
done
check "backup: the image equals the card" cmp "$work/a.img" "$work/card.bin"

# The window: started without an action, the program is still running after
# a while, its window module and Qt mapped, and has not fallen back.
window_opens() {  # window_opens NAME PROGRAM: counts the checks
  local name=$1 program=$2 maps=$work/$1-maps.txt
  next_session
  "$program" "${card[@]}" >"$work/$name-said.txt" 2>&1 &
  running=$!
  for _ in $(seq 100); do grep -q brellow-window "/proc/$running/maps" 2>/dev/null && break; sleep 0.1; done
  sleep 2
  cat "/proc/$running/maps" >"$maps" 2>/dev/null || :
  check "$name: the window stays open" kill -0 "$running"
  check "$name: its module is the one beside the program" \
    said "$maps" "$(dirname "$(realpath "$program")")/brellow-window.so"
  check "$name: Qt Widgets is loaded" grep -q 'libQt6Widgets' "$maps"
  check "$name: no fallback to the command line" not_said "$work/$name-said.txt" "No window here"
  kill "$running" 2>/dev/null || true
  wait "$running" 2>/dev/null || true
  running=
}
window_opens "offscreen" "$brellow"
mkdir "$work/copy"
cp "$brellow" "$module" "$work/copy/"
window_opens "a copy of the program beside a copy of the module" "$work/copy/brellow"

# The same on an X display, where the window can be seen by its title.
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null; then
  source "$here/../../tools/xvfb.sh"
  start_xvfb 150
  next_session
  env -u QT_QPA_PLATFORM "$brellow" "${card[@]}" >"$work/x11-said.txt" 2>&1 &
  running=$!
  shown() {
    for _ in $(seq 100); do
      xwininfo -root -tree | grep -qF '"Halvex Backup & Recovery"' && return 0
      sleep 0.1
    done
    return 1
  }
  check "X display: the window is shown" shown
  kill "$running" 2>/dev/null || true
  wait "$running" 2>/dev/null || true
  running=
  kill "$xvfb_pid"
  xvfb_pid=
else
  echo "note: Xvfb or xwininfo missing, the window is not looked for on an X display"
fi

# Without a usable module beside it the program falls back to its command
# line: a module missing (even with the build's module in the current
# directory and on LD_LIBRARY_PATH), or one that is not a library.
falls_back() {  # falls_back NAME DIRECTORY [TEXT]: from DIRECTORY; TEXT said too
  local name=$1 directory=$2 text=${3:-}
  next_session
  set +e
  (cd "$directory" && LD_LIBRARY_PATH=$app_dir timeout 30 "$work/$name/brellow" "${card[@]}") \
    >"$work/$name-said.txt" 2>&1
  status=$?
  set -e
  check "$name: status 2" test "$status" = 2
  check "$name: no window here, says the program" said "$work/$name-said.txt" "No window here"
  check "$name: with the command line's usage" said "$work/$name-said.txt" "--backup="
  [[ -z $text ]] || check "$name: says why" said "$work/$name-said.txt" "$text"
}
mkdir "$work/missing" "$work/broken"
cp "$brellow" "$work/missing/"
cp "$brellow" "$work/broken/"
echo "not a library" >"$work/broken/brellow-window.so"
falls_back missing "$app_dir"
falls_back broken "$work" "$work/broken/brellow-window.so) does not load"

# The module holds no core of its own: the dialog framework's state and the
# core's functions are the program's, so the module defines none of them
# (inline functions aside, which the program's copies replace).
if command -v nm >/dev/null; then
  core_in_module() {
    nm -D --defined-only "$module" |
      awk '$2 ~ /^[TDBR]$/ && $3 ~ /^_ZN7brellow/ && $3 !~ /^_ZN7brellow2qt/'
  }
  check "the module defines none of the core's functions or data" test -z "$(core_in_module)"
  check "it takes them from the program" grep -q 'FindDialogTemplate' <(nm -D --undefined-only "$module")
else
  echo "note: nm missing, the module's symbols are not checked"
fi

report_checks
