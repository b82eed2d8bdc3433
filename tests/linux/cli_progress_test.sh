#!/usr/bin/env bash
# The real program's progress in its three forms, on virtual cards: a line
# rewritten in place on a terminal (a pseudo-terminal from script(1)), plain
# lines into a file, and JSON lines ending with the result, Ctrl-C included.
set -euo pipefail
brellow=${1:?usage: cli_progress_test.sh PATH_TO_BRELLOW}
export XDG_SESSION_ID="brellow-progress-$$"
work=$(mktemp -d)
running=
cleanup() {
  [[ -n $running ]] && kill "$running" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
no_cr() { ! grep -q $'\r' "$1"; }

size=$((64 * 1024 * 1024))
head -c "$size" /dev/urandom >"$work/card.bin"
card=(--vcard="file=$work/card.bin,letter=E,disk=1" --disk=1)

# Not a terminal: plain lines, no carriage return.
"$brellow" "${card[@]}" --backup="$work/a.img" MODE=ALL 2>"$work/lines.txt"
check "into a file: a plain progress line" grep -qE '^Reading +[0-9]+%  [0-9.]+ MB/s  (([0-9]+:)?[0-9]+:[0-9]{2}|--:--) left$' "$work/lines.txt"
check "into a file: no line is rewritten" no_cr "$work/lines.txt"
check "into a file: the image equals the card" cmp "$work/a.img" "$work/card.bin"
last_progress() { grep -E ' left$' "$1" | tail -n 1; }
check "into a file: the last progress line is 100%" grep -qE '^Reading 100%  ' <(last_progress "$work/lines.txt")
check "into a file: the elapsed time in seconds" grep -qE '^Elapsed time : [0-9]+\.[0-9] s$' "$work/lines.txt"

# A gzip image's checking pass, then its writing, each end at 100%.
gzip -1 -c "$work/card.bin" >"$work/a.gz"
"$brellow" "${card[@]}" --recover="$work/a.gz" --yes MODE=ALL 2>"$work/check-lines.txt"
check "checking pass: its last line is 100%" grep -qE '^Checking the image 100%  ' \
  <(grep '^Checking' "$work/check-lines.txt" | tail -n 1)
check "recovery: its last progress line is 100%" grep -qE '^Writing( the first 16 MiB)? 100%  ' \
  <(last_progress "$work/check-lines.txt")
check "recovery: the card holds the image" cmp "$work/a.img" "$work/card.bin"

# A terminal: the line is rewritten in place.
if command -v script >/dev/null; then
  script -qec "$(printf '%q ' "$brellow" "${card[@]}" --backup="$work/b.img" MODE=ALL)" /dev/null \
    >"$work/terminal.txt" </dev/null
  # The terminal turns every line end into CR LF; a CR that starts the
  # progress text within a line is the line drawn anew in place.
  check "on a terminal: the line is rewritten in place, with phase, rate and time left" \
    grep -qaE $'\rReading +[0-9]+%  [0-9.]+ MB/s  .* left' "$work/terminal.txt"
  check "on a terminal: the end comes on a line of its own" grep -qa '^Reading is completed.' "$work/terminal.txt"
  check "on a terminal: the line is last drawn at 100%" grep -qaE $'\rReading 100%  [0-9.]+ MB/s  0:00 left *\r?$' "$work/terminal.txt"
else
  echo "note: script(1) missing, the terminal form is not tried"
fi

# JSON: a line each, the last one the result.
"$brellow" "${card[@]}" --backup="$work/c.img" --progress=json MODE=ALL >"$work/json.txt" 2>"$work/json-said.txt"
sum=$(sha256sum <"$work/c.img" | cut -d' ' -f1)
check "json: every line is JSON, progress then the result" python3 - "$work/json.txt" "$size" "$sum" <<'EOF'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
progress, result = lines[:-1], lines[-1]
keys = {"phase", "bytesDone", "bytesTotal", "bytesPerSecond", "secondsLeft"}
ok = progress and all(set(p) == keys and p["phase"] == "reading" and p["bytesTotal"] == int(sys.argv[2])
                      for p in progress)
sums = {"sha256": sys.argv[3], "cardSha256": sys.argv[3]}  # a raw image is the card's bytes
sys.exit(not (ok and result == {"result": "done", "status": 0, "message": result["message"], **sums}
              and "Reading is completed." in result["message"]))
EOF
check "json: standard error has no progress line" no_cr "$work/json-said.txt"

# Ctrl-C during a JSON run: the last line says it stopped, with status 4.
# A card that reads 16 MiB a second is still being read when it is stopped.
truncate -s 1G "$work/big.bin"
"$brellow" --vcard="file=$work/big.bin,letter=E,disk=1,rate=16777216" --disk=1 --backup="$work/big.img" \
  --progress=json MODE=ALL >"$work/stop.txt" 2>/dev/null &
running=$!
for _ in $(seq 100); do [[ -s $work/stop.txt ]] && break; sleep 0.1; done
kill -INT "$running"
set +e; wait "$running"; stop_status=$?; set -e
running=
check "stopped: status 4" test "$stop_status" = 4
check "stopped: the last line says so" python3 -c 'import json,sys; l=json.loads(open(sys.argv[1]).read().splitlines()[-1]); sys.exit(not (l["result"] == "stopped" and l["status"] == 4 and "partial image was deleted" in l["message"]))' "$work/stop.txt"
check "stopped: the partial image is gone" test ! -e "$work/big.img"

report_checks
