# The outcome counting the program's shell tests share. Sourced.
passes=0
failures=0
check() {  # check NAME COMMAND...: runs the command and counts the outcome
  if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# The last line of a test: the counts, and its status.
report_checks() {
  echo "$passes passed, $failures failed"
  [[ $failures == 0 ]]
}
