# shellcheck shell=bash
# Sourced by the shell tests: a throw-away work folder, check() counting
# passes and naming failures, and the tally that ends a test.

# Makes $work (removed on exit) and enters it.
enter_work_folder() { # NAME
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
    cd "$work" || exit 1
}

failures=0
passes=0
check() { # DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: $what"
    fi
}
not() { ! "$@"; }

# Prints the tally; the test's exit status.
report() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}
