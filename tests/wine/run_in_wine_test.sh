#!/bin/bash
# run_in_wine.sh on a Wine that fails to start: a run that fails prints what
# wineboot printed, and its status; a run that goes well prints only the
# program's output. Wine here is a stand-in on PATH, so that a start-up
# failure happens on demand:
#   run_in_wine_test.sh RUN_IN_WINE
set -uo pipefail
runner=$(realpath "$1")
# shellcheck source=SCRIPTDIR/../checks.sh
source "$(dirname "$0")/../checks.sh"
enter_work_folder run-in-wine-test
mkdir bin
# wineboot and wine do what KV_TEST_BOOT and KV_TEST_RUN say: "ok" or
# "fail"; wineboot says something either way, as Wine's does.
cat >bin/wineboot <<'STAND_IN'
#!/bin/sh
echo "wineboot: starting in $WINEPREFIX" >&2
[ "$KV_TEST_BOOT" = ok ] && exit 0
echo "wine: could not connect to the wine server" >&2
exit 1
STAND_IN
cat >bin/wine <<'STAND_IN'
#!/bin/sh
[ "$KV_TEST_RUN" = ok ] || exit 53
echo "program ran"
STAND_IN
printf '#!/bin/sh\nexit 0\n' >bin/wineserver
printf '#!/bin/sh\necho "$2"\n' >bin/winepath
chmod +x bin/*
export PATH=$work/bin:$PATH
touch program.exe

run() { # BOOT RUN
    KV_TEST_BOOT=$1 KV_TEST_RUN=$2 "$runner" win64 program.exe >out 2>err
    rc=$?
}
run fail fail
check "Wine not started: the run fails ($rc)" [ "$rc" -ne 0 ]
check "Wine not started: wineboot's words: $(cat err)" grep -qF "wine: could not connect to the wine server" err
check "Wine not started: wineboot's status: $(cat err)" grep -qF "wineboot -i exited 1" err
run ok fail
check "the program does not start: the run fails with its status ($rc)" [ "$rc" -eq 53 ]
check "the program does not start: what wineboot said: $(cat err)" grep -qF "wineboot: starting in" err
run ok ok
check "a run that goes well: exits 0 ($rc)" [ "$rc" -eq 0 ]
check "a run that goes well: the program's output: $(cat out)" [ "$(cat out)" = "program ran" ]
check "a run that goes well: nothing else: $(cat err)" [ ! -s err ]
report
