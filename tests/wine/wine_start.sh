# shellcheck shell=bash
# Sourced by the Wine runners: Wine's start in a fresh prefix, and what it
# printed there when the run then fails, so that a failure at start-up (Wine
# ending at once, before the program says a word) says why. A run that goes
# well prints none of it.

# Runs wineboot -i in $WINEPREFIX with Wine's error messages on; what it
# printed and its exit status go to LOG.
boot_wine() { # LOG
    wine_boot_log=$1
    local status=0
    WINEDEBUG=fixme-all wineboot -i >"$wine_boot_log" 2>&1 || status=$?
    echo "wineboot -i exited $status" >>"$wine_boot_log"
}
# For the runner's exit: when the run ended with a failure STATUS, what
# wineboot printed.
show_wine_boot() { # STATUS
    [ "$1" -ne 0 ] && [ -s "${wine_boot_log:-}" ] || return 0
    echo "the run failed ($1); Wine's start in $WINEPREFIX:"
    sed 's/^/  /' "$wine_boot_log"
} >&2
