#!/bin/bash
# kvdec --out-dir on a tree of clips made here: one batch run against
# single-clip runs of each clip (the same bytes, the report's counts those
# of the single runs), resuming (skips, -y, a run killed half-way and run
# again), shards (by hand, --shard auto, GNU parallel through the shipped
# script) and the command line's refusals.
#   kvdec_batch_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
kvdec=$build/kvdec
kvmux=$build/kvmux
here=$(dirname "$(realpath "$0")")
# shellcheck source=SCRIPTDIR/../checks.sh
source "$here/../checks.sh"
# shellcheck source=SCRIPTDIR/batch_fixtures.sh
source "$here/batch_fixtures.sh"
enter_work_folder kvdec-batch-test
check_report() { python3 "$here/report_check.py" "$@"; }
export HERE=$here
# A partial clip's marker (.NAME.kvdec-partial) is the batch's own: no
# single run writes one.
same_tree() { diff -r --exclude=kvdec-reports --exclude='*.jsonl' --exclude='.*.kvdec-partial' "$1" "$2" >/dev/null; }
no_temporaries() { [ -z "$(find "$1" -name '.*.kvdec-*' ! -name '.*.kvdec-partial')" ]; }

make_archive src "$kvmux"

# ---- single runs: the oracle ----------------------------------------------
# Each clip alone into every form, its summary's counts into expect.json.
single_runs() { # SOURCE_FOLDER OUT_FOLDER EXPECT_FILE
    local src=$1 dest=$2 name file rc err counts audio
    echo "{" >"$3"
    for name in $archive_clips; do
        file=$(find "$src" -path "$src/$name.*" | head -1)
        mkdir -p "$dest/$(dirname "$name")"
        "$kvdec" -q --mkv "$dest/$name.mkv" --avi "$dest/$name.avi" --y4m "$dest/$name.y4m" \
            -o "$dest/$name-frames" "$file" 2>/dev/null
        rc=$?
        err=$("$kvdec" --null "$file" 2>&1)
        counts=$(sed -n 's/.* frames*: \([0-9]*\) decoded, \([0-9]*\) held (empty), \([0-9]*\) failed.*/\1 \2 \3/p' <<<"$err")
        read -r d h f <<<"${counts:-0 0 0}"
        audio=$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$file" 2>/dev/null | wc -l)
        printf '"%s": {"exit": %d, "decoded": %d, "held": %d, "failed": %d, "audio": %d},\n' \
            "$file" "$rc" "$d" "$h" "$f" "$audio" >>"$3"
    done
    find "$dest" -depth -type d -empty -delete
    sed -i '$ s/,$//' "$3"
    echo "}" >>"$3"
}
single_runs src single expect.json
check "fixture: single runs gave 0, 3 and 1" eval 'grep -q "\"exit\": 3" expect.json && grep -q "\"exit\": 1" expect.json'

# ---- one batch run ----------------------------------------------------------
"$kvdec" --out-dir out --as mkv,avi,y4m,png --report report.jsonl --checksums -j4 src 2>batch.err
rc=$?
check "batch: exit 3 (a damaged clip, a refused one) ($rc)" [ "$rc" -eq 3 ]
check "batch: the same files as single runs of each clip" same_tree out single
check "batch: the report matches the files and the single runs" check_report report.jsonl --expect expect.json --checksums
check "batch: the refused clip's reason is said" grep -q "refused.avi: failed: the codec refuses JPEG frames of 800x600" batch.err
check "batch: Matroska keeps two audio streams of the deep clip" \
    eval '[ "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 out/tapes/2003/deep.mkv | wc -l)" -eq 2 ]'
check "batch: notes.txt is no clip" not grep -q notes report.jsonl
check "batch: no temporaries left" no_temporaries out
check "batch: a marker beside the partial clip's outputs alone" \
    eval '[ "$(find out -name "*.kvdec-partial")" = out/.damaged.kvdec-partial ]'

# Any --jobs gives the same bytes.
"$kvdec" -q --out-dir out1 --as mkv,avi,y4m,png -j1 src 2>/dev/null
check "batch: --jobs 1 gives the same files" same_tree out1 single

# ---- resuming ---------------------------------------------------------------
# The partial clip (damaged) is converted again on every run, so that it is
# reported partial, with its counts, every time.
stamps() { find out -type f ! -path 'out/damaged*' ! -path 'out/.damaged*' -printf '%p %T@\n' | sort; }
stamp=$(stamps)
"$kvdec" --out-dir out --as mkv,avi,y4m,png --report again.jsonl src 2>/dev/null
rc=$?
check "again: exit 3, the failed and partial clips tried again ($rc)" [ "$rc" -eq 3 ]
check "again: every whole clip skipped, the partial one partial with its counts" \
    check_report again.jsonl --expect expect.json --status skipped
check "again: no file of a skipped clip rewritten" eval '[ "$stamp" = "$(stamps)" ]'
check "again: the partial clip's outputs the same bytes" same_tree out single
# Every output of a marked clip is made again, not only the missing ones:
# none is known to hold every frame.
printf 'x' >out/damaged.mkv
"$kvdec" -q --out-dir out --as mkv,avi,y4m,png src 2>/dev/null
check "again: a partial clip's outputs all made again" same_tree out single
rm out/capture.y4m
"$kvdec" -q --out-dir out --as mkv,avi,y4m,png --report missing.jsonl src 2>/dev/null
check "again: a clip missing one output is converted again" \
    eval 'grep -q "\"source\":\"src/capture.avi\".*\"status\":\"converted\"" missing.jsonl && same_tree out single'
"$kvdec" -q -y --out-dir out --as mkv,avi,y4m,png --report forced.jsonl src 2>/dev/null
check "-y: every clip converted again, the same bytes" \
    eval 'check_report forced.jsonl --expect expect.json && same_tree out single'

# A run killed after some clips: run again, only the rest is converted, the
# outputs are those of one whole run.
mkdir -p big
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 30 big%d.ppm
frames=()
for i in $(seq 1 30); do cjpeg -baseline -quality 85 -outfile big$i.jpg big$i.ppm; frames+=(big$i.jpg); done
for i in 1 2 3 4 5 6 7 8; do "$kvmux" --rate 25 "big/clip$i.avi" "${frames[@]}"; done
"$kvdec" -q --out-dir whole --as mkv,png -j1 big
"$kvdec" -q --out-dir killed --as mkv,png -j1 big &
pid=$!
# Once two clips are out, however long that takes (six to go, many frames).
while kill -0 "$pid" 2>/dev/null && [ "$(find killed -name '*.mkv' 2>/dev/null | wc -l)" -lt 2 ]; do
    sleep 0.01
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null
kept=$(find killed -name '*.mkv' | wc -l)
check "killed: stopped half-way ($kept of 8 clips)" eval '[ "$kept" -ge 2 ] && [ "$kept" -lt 8 ]'
"$kvdec" -q --out-dir killed --as mkv,png -j1 --report resumed.jsonl big 2>/dev/null
check "killed: run again, only the rest converted" \
    eval '[ "$(grep -c "\"status\":\"skipped\"" resumed.jsonl)" -eq "$kept" ] &&
          [ "$(grep -c "\"status\":\"converted\"" resumed.jsonl)" -eq $((8 - kept)) ]'
check "killed: the same bytes as one whole run" same_tree killed whole
check "killed: the killed run's temporaries are gone" no_temporaries killed

# SIGINT: the clip in hand is dropped (never left looking done), the report written.
"$kvdec" -q --out-dir stopped --as mkv -j1 --report stopped.jsonl big &
pid=$!
# Once two clips are out, however long that takes (six to go, many frames).
while kill -0 "$pid" 2>/dev/null && [ "$(find stopped -name '*.mkv' 2>/dev/null | wc -l)" -lt 2 ]; do
    sleep 0.01
done
kill -INT "$pid"
wait "$pid"
rc=$?
check "SIGINT: exit 130 ($rc)" [ "$rc" -eq 130 ]
check "SIGINT: the report says so" grep -q '"summary":true.*"exit":130' stopped.jsonl
check "SIGINT: no temporaries" no_temporaries stopped
"$kvdec" -q --out-dir stopped --as mkv -j1 --report - big >restarted.jsonl
check "SIGINT: run again (report on stdout), the same bytes as one whole run" \
    eval 'diff -r --exclude="*-frames" stopped whole >/dev/null && grep -q "\"summary\":true.*\"exit\":0" restarted.jsonl'

# ---- outcomes that stay true across runs -------------------------------------
# A 640x480 clip cut to 100 kB: partial on the first run and on every run
# after, by hand and as one shard of two.
mkdir -p cut
head -c 100000 big/clip1.avi >cut/cut.avi
cp big/clip2.avi cut/whole.avi
outcome() { # REPORT SOURCE: status, exit and frames of the clip
    python3 -c 'import json, sys
for line in open(sys.argv[1]):
    o = json.loads(line)
    if o.get("source") == sys.argv[2]:
        print(o["status"], o.get("exit"), json.dumps(o.get("frames"), sort_keys=True))' "$1" "$2"
}
"$kvdec" -q --out-dir cutout --report cut1.jsonl cut 2>/dev/null
rc1=$?
"$kvdec" -q --out-dir cutout --report cut2.jsonl cut 2>/dev/null
rc2=$?
first=$(outcome cut1.jsonl cut/cut.avi)
check "a clip cut short: partial, exit 3 ($rc1, $first)" eval '[ "$rc1" -eq 3 ] && [[ "$first" == "partial 3 "*"not_reached"* ]]'
check "a clip cut short, run again: still partial with the same counts, exit 3 ($rc2, $(outcome cut2.jsonl cut/cut.avi))" \
    eval '[ "$rc2" -eq 3 ] && [ "$(outcome cut2.jsonl cut/cut.avi)" = "$first" ] && [ "$(outcome cut2.jsonl cut/whole.avi | cut -d" " -f1)" = skipped ]'
for run in 1 2; do
    "$kvdec" -q --out-dir cutshard --shard 0/2 --report cutshard$run.jsonl cut 2>/dev/null
    rc=$?
    check "--shard 0/2 run $run: the cut clip partial with its counts, exit 3 ($rc)" \
        eval '[ "$rc" -eq 3 ] && [ "$(outcome cutshard$run.jsonl cut/cut.avi)" = "$first" ]'
done

# --strict: a clip stopped at a damaged frame fails, leaves no output, and
# is tried again (and fails again) on the next run.
for run in 1 2; do
    "$kvdec" -q --strict --out-dir strict --as mkv,png --report strict$run.jsonl src 2>/dev/null
    rc=$?
    check "--strict run $run: exit 3, the damaged clip failed ($rc)" \
        eval '[ "$rc" -eq 3 ] && [ "$(outcome strict$run.jsonl src/damaged.avi | cut -d" " -f1,2)" = "failed 1" ]'
    check "--strict run $run: no output of the failed clip" \
        eval '[ -z "$(find strict -name "damaged*")" ] && [ "$(outcome strict$run.jsonl src/tapes/UPPER.AVI | cut -d" " -f1)" = "$([ $run = 1 ] && echo converted || echo skipped)" ]'
done

# A clip that fails leaves no folder of its own, and never takes away one
# that another clip writes into, this shard's or another's: a folder a
# neighbour has just made (here made beforehand) and a folder of a clip of
# another shard stay.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=10 -frames:v 1 pal.ppm
cjpeg -baseline -quality 85 -outfile pal.jpg pal.ppm
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=16x16:rate=10 -frames:v 1 tiny.ppm
cjpeg -baseline -quality 85 -outfile tiny.jpg tiny.ppm
mkdir -p mix/x mix/alone pair/x
for i in 1 2 3 4 5 6; do
    "$kvmux" --rate 10 mix/x/big$i.avi pal.jpg pal.jpg
    "$kvmux" --rate 10 mix/x/small$i.avi tiny.jpg tiny.jpg
done
"$kvmux" --rate 10 mix/alone/refused.avi pal.jpg
"$kvmux" --rate 10 pair/x/a-refused.avi pal.jpg pal.jpg
"$kvmux" --rate 10 pair/x/b-good.avi tiny.jpg
mkdir -p mixed1/x && chmod 750 mixed1/x
"$kvdec" -q --out-dir mixed1 -j1 --report mixed1.jsonl mix 2>/dev/null
rc=$?
check "refused clips beside good ones, -j1, the refused first: exit 3, every good clip converted ($rc)" \
    eval '[ "$rc" -eq 3 ] && [ "$(grep -c "small.*\"converted\"" mixed1.jsonl)" -eq 6 ]'
check "a folder there before a failed clip (as a neighbour made it) stays: $(stat -c %a mixed1/x)" \
    [ "$(stat -c %a mixed1/x)" = 750 ]
check "the folder of a failed clip alone goes" [ ! -e mixed1/alone ]
"$kvdec" -q --out-dir mixed4 -j4 --report mixed4.jsonl mix 2>/dev/null
check "refused clips beside good ones, -j4: every good clip converted" \
    eval '[ "$(grep -c "small.*\"converted\"" mixed4.jsonl)" -eq 6 ]'
"$kvdec" -q --out-dir paired --shard 0/2 pair 2>/dev/null
check "--shard 0/2: the failed clip's folder stays, shard 1 writes there" [ -d paired/x ]
"$kvdec" -q --out-dir paired --shard 1/2 pair 2>/dev/null
check "--shard 1/2: its clip converted there" [ -f paired/x/b-good.mkv ]

# ---- shards -------------------------------------------------------------------
for k in 0 1 2 3; do
    "$kvdec" -q --out-dir sharded --as mkv,avi,y4m,png --shard $k/4 --report shard-$k.jsonl src 2>/dev/null
done
check "shards: the union is the whole run" same_tree sharded single
check "shards: the reports together list every clip once" check_report shard-*.jsonl --expect expect.json
SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_COUNT=4 \
    "$kvdec" -q --out-dir auto --shard auto --report auto.jsonl src 2>/dev/null
"$kvdec" -q --out-dir byhand --shard 1/4 --report byhand.jsonl src 2>/dev/null
check "--shard auto: a Slurm array task 5 of 4-7 is shard 1/4" \
    eval 'same_tree auto byhand && [ "$(grep -c source auto.jsonl)" -eq "$(grep -c source byhand.jsonl)" ]'
SLURM_ARRAY_TASK_ID=6 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_STEP=2 SLURM_ARRAY_TASK_COUNT=4 \
    "$kvdec" -q --out-dir stepped --shard auto --report stepped.jsonl src 2>/dev/null
"$kvdec" -q --out-dir byhand3 --shard 2/4 --report byhand3.jsonl src 2>/dev/null
check "--shard auto: a Slurm array task 6 of 2-8:2 is shard 2/4" \
    eval 'same_tree stepped byhand3 && grep -q "\"shard\":\"2/4\"" stepped.jsonl'
JOB_COMPLETION_INDEX=2 JOB_COMPLETIONS=4 "$kvdec" -q --out-dir kube --shard auto --report kube.jsonl src 2>/dev/null
"$kvdec" -q --out-dir byhand2 --shard 2/4 src 2>/dev/null
check "--shard auto: a Kubernetes index 2 of 4 is shard 2/4" same_tree kube byhand2
(unset SLURM_ARRAY_TASK_ID JOB_COMPLETION_INDEX; "$kvdec" --out-dir none --shard auto src 2>/dev/null)
check "--shard auto without a task index: exit 2" [ $? -eq 2 ]
"$kvdec" -q --out-dir empty --shard 6/7 --report few.jsonl src/tapes
check "a shard with no clips: exit 0, a summary alone" \
    eval '[ $? -eq 0 ] && [ "$(wc -l <few.jsonl)" -eq 1 ] && grep -q "\"clips_found\":3" few.jsonl'

# GNU parallel through the shipped script, four shards here.
KVDEC=$kvdec KVDEC_AS=mkv,avi,y4m,png KVDEC_OPTIONS=--checksums \
    "$source_dir/scripts/kvdec-parallel.sh" "$work/parallel" "$work/src" >/dev/null 2>&1
rc=$?
sed "s|\"src/|\"$work/src/|" expect.json >expect-abs.json
check "parallel: exit 3 as one run ($rc)" [ "$rc" -eq 3 ]
check "parallel: the same files as one run" same_tree parallel single
check "parallel: the reports together list every clip once" \
    check_report parallel/kvdec-reports/shard-*.jsonl --expect expect-abs.json --checksums
# Run again with fewer shards, from a checkout, with no kvdec on PATH: the
# script takes build/host/kvdec beside it, this run's reports alone are
# there, the partial clip is partial again.
mkdir -p checkout/scripts checkout/build/host installed path
cp "$source_dir"/scripts/kvdec-parallel.sh "$source_dir"/scripts/kvdec-slurm.sbatch checkout/scripts/
printf '#!/bin/sh\necho "$0" >>%s\nexec %s "$@"\n' "$work/used.log" "$kvdec" >checkout/build/host/kvdec
cp checkout/build/host/kvdec path/kvdec
chmod +x checkout/build/host/kvdec path/kvdec
env -u KVDEC PATH=/usr/bin:/bin SHARDS=2 KVDEC_AS=mkv,avi,y4m,png \
    checkout/scripts/kvdec-parallel.sh "$work/parallel" "$work/src" >/dev/null 2>parallel2.err
rc=$?
check "parallel again, from a checkout: exit 3 ($rc, $(head -c 300 parallel2.err))" [ "$rc" -eq 3 ]
check "parallel again, from a checkout: build/host/kvdec of the checkout ran" \
    grep -q "checkout/build/host/kvdec" used.log
check "parallel again: two reports, this run's" eval '[ "$(ls parallel/kvdec-reports | wc -l)" -eq 2 ]'
check "parallel again: the merged report lists every clip once, the partial one partial" \
    check_report parallel/kvdec-reports/*.jsonl --expect expect-abs.json --status skipped
cp "$source_dir"/scripts/kvdec-parallel.sh installed/
: >used.log
env -u KVDEC PATH="$work/path:/usr/bin:/bin" SHARDS=3 \
    installed/kvdec-parallel.sh "$work/parallel-installed" "$work/src" >/dev/null 2>parallel3.err
rc=$?
check "parallel installed: kvdec on PATH ran, exit 3 ($rc, $(head -c 300 parallel3.err))" \
    eval '[ "$rc" -eq 3 ] && grep -q "$work/path/kvdec" used.log'

# ---- the command line ----------------------------------------------------------
malformed() { "$kvdec" "$@" >/dev/null 2>&1; [ $? -eq 2 ]; }
check "--as bad: exit 2" malformed --out-dir o --as mkv,mov src
check "--out-dir with --mkv: exit 2" malformed --out-dir o --mkv x.mkv src
check "--report without --out-dir: exit 2" malformed --report r.jsonl src/capture.avi x.mkv
check "--shard 4/4: exit 2" malformed --out-dir o --shard 4/4 src
check "--out-dir without inputs: exit 2" malformed --out-dir o
"$kvdec" --out-dir o src/missing 2>/dev/null
check "a missing input: exit 1" [ $? -eq 1 ]
mkdir -p noclips && echo x >noclips/a.txt
"$kvdec" --out-dir o noclips 2>/dev/null
check "no clips: exit 1" [ $? -eq 1 ]
"$kvdec" -q --out-dir o2 --as mkv src/refused.avi src/misc/sampled.avi 2>/dev/null
check "nothing converted: exit 1" [ $? -eq 1 ]
# An output that is an input (by name, through a link, or a PNG folder
# holding one) is refused before anything starts: exit 1, nothing written.
mkdir -p self && cp src/capture.avi self/
mkdir -p clash/in1/sub clash/in2/sub clash/in3/sub clash/in4 clash/out/sub clash/out/c-frames
cp src/capture.avi clash/in1/sub/c.avi
cp src/tapes/UPPER.AVI clash/out/sub/c.avi
cp src/tapes/UPPER.AVI clash/other.avi
cp src/capture.avi clash/in2/sub/hard.avi
ln clash/other.avi clash/out/sub/hard.avi
cp src/capture.avi clash/in3/sub/soft.avi
ln -s ../../other.avi clash/out/sub/soft.avi
cp src/capture.avi clash/in4/c.avi
cp src/tapes/UPPER.AVI clash/out/c-frames/x.avi
sums() { find clash self -type f -print0 | sort -z | xargs -0 md5sum; find clash self | sort; }
before=$(sums)
# name | arguments
cases=(
    "the archive's own folder as --out-dir, --as avi|--out-dir self --as avi self"
    "one clip given by name inside --out-dir|--out-dir clash/out --as avi clash/in1 clash/out/sub/c.avi"
    "the same, with -y|-y --out-dir clash/out --as avi clash/in1 clash/out/sub/c.avi"
    "an output that is a hard link of an input|-y --out-dir clash/out --as avi clash/in2 clash/other.avi"
    "an output that is a symlink to an input|-y --out-dir clash/out --as avi clash/in3 clash/other.avi"
    "a PNG folder holding an input|-y --out-dir clash/out --as png clash/in4 clash/out/c-frames/x.avi"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name args <<<"$c"
    rm -f clash.jsonl
    # shellcheck disable=SC2086
    "$kvdec" --report clash.jsonl $args 2>clash.err
    rc=$?
    check "$name: exit 1 ($rc)" [ "$rc" -eq 1 ]
    check "$name: said ($(head -1 clash.err))" grep -q "kvdec never writes over an input" clash.err
    check "$name: nothing written" eval '[ "$before" = "$(sums)" ] && [ ! -e clash.jsonl ]'
done
# The output folder inside the archive: its files are never inputs.
cp -r src inside
"$kvdec" -q --out-dir inside/converted --as avi inside 2>/dev/null
"$kvdec" -q --out-dir inside/converted --as avi --report inside.jsonl inside 2>/dev/null
check "an output folder inside the input folder is left out" \
    eval 'grep -q "inside/tapes/2003/deep.avi.*skipped" inside.jsonl && not grep -q "inside/converted/" <(grep -o "\"source\":\"[^\"]*" inside.jsonl)'

# ---- names ---------------------------------------------------------------------
# Every report line is strict JSON whatever the file names (a name that is
# not UTF-8 also as base64), and names reach stderr escaped: no control
# character, no invalid UTF-8.
mkdir -p names
for n in 'back\slash' 'quote"d' $'esc\e[31mred' $'caf\xe9' 'café' $'new\nline' $'csi\xc2\x9b2J' $'del\x7f'; do
    cp src/tapes/UPPER.AVI "names/$n.avi"
done
cp src/refused.avi $'names/bad\e]0;title\a.avi'
"$kvdec" --out-dir namesout --report names.jsonl --checksums names 2>names.err
rc=$?
check "odd names: exit 3 ($rc)" [ "$rc" -eq 3 ]
python3 - names.jsonl names namesout <<'PY' >names.check 2>&1
import base64, os, sys
sys.path.insert(0, os.environ["HERE"])
from report_check import strict_lines, name_of
lines = strict_lines(sys.argv[1])
clips = [o for o in lines if not o.get("summary")]
want = sorted(os.fsencode(os.path.join(sys.argv[2], n)) for n in os.listdir(sys.argv[2]))
got = sorted(os.fsencode(name_of(c, "source")) for c in clips)
assert got == want, (got, want)
for c in clips:
    src = os.fsencode(name_of(c, "source"))
    assert ("source_base64" in c) == (src != src.decode("utf-8", "replace").encode()), c
    for o in c["outputs"]:
        assert os.path.exists(name_of(o, "path")), o
PY
check "odd names: every line strict JSON, every name exact ($(tail -1 names.check))" [ ! -s names.check ]
check "odd names: stderr holds no control character or invalid UTF-8" \
    python3 -c 'import re, sys
t = open(sys.argv[1], "rb").read().decode("utf-8")
sys.exit(bool(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", t)))' names.err
check "odd names: stderr names them escaped" grep -qF 'names/esc\x1b[31mred.avi: converted' names.err
# A single run too: a clip it refuses, an output it cannot write, a name its
# command line refuses.
: >single-names.err
"$kvdec" $'names/bad\e]0;title\a.avi' single.mkv 2>>single-names.err
cp src/tapes/UPPER.AVI names/ok.avi
"$kvdec" names/ok.avi $'nodir/esc\e[31m.mkv' 2>>single-names.err
"$kvdec" $'--esc\e[31m' 2>>single-names.err
"$kvdec" --info $'names/missing\e[31m.avi' 2>>single-names.err
check "odd names, single runs: stderr holds no control character" \
    python3 -c 'import re, sys
t = open(sys.argv[1], "rb").read().decode("utf-8")
sys.exit(bool(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", t)))' single-names.err
check "odd names, single runs: the names escaped" \
    eval 'grep -qF "bad\x1b]0;title\x07.avi" single-names.err && grep -qF "nodir/esc\x1b[31m.mkv" single-names.err && grep -qF -- "--esc\x1b[31m" single-names.err && grep -qF "missing\x1b[31m.avi" single-names.err'

# ---- a folder that cannot be read ------------------------------------------------
# As a user the folder shuts out (root reads every folder): the folder is
# one failed entry of the report and of the exit status, the rest converted.
mkdir -p perm/a perm/locked perm/z
cp src/capture.avi perm/a/one.avi
cp src/tapes/UPPER.AVI perm/locked/hidden.avi
cp src/tapes/UPPER.AVI perm/z/two.avi
chmod 000 perm/locked
chmod 755 "$work"
as_user() { if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; else "$@"; fi; }
mkdir -p permout && [ "$(id -u)" -eq 0 ] && chown nobody permout
as_user "$kvdec" --out-dir permout --report permout/perm.jsonl perm 2>perm.err
rc=$?
chmod 755 perm/locked
check "an unreadable folder: exit 3, the rest converted ($rc, $(head -3 perm.err))" \
    eval '[ "$rc" -eq 3 ] && [ -f permout/a/one.mkv ] && [ -f permout/z/two.mkv ]'
check "an unreadable folder: a failed entry of its own in the report" \
    grep -q '"source":"perm/locked".*"status":"failed".*"error":"[^"]*Permission denied' permout/perm.jsonl
check "an unreadable folder: the summary counts it failed" grep -q '"summary":true.*"clips":3.*"failed":1' permout/perm.jsonl
check "an unreadable folder: said on stderr by its name" grep -q 'perm/locked: failed' perm.err

report
