# The result lines the console tests under Wine share. Sourced.
passed=0
failed=0
check() {  # check NAME CONDITION...: one result line
    local name=$1
    shift
    if "$@"; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        failed=$((failed + 1))
        return 1
    fi
}
# The last line of a test: the counts, and its status.
report_checks() {
    echo "$passed passed, $failed failed"
    [[ $failed -eq 0 ]]
}
