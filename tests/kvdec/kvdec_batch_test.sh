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
same_tree() { diff -r --exclude=kvdec-reports --exclude='*.jsonl' "$1" "$2" >/dev/null; }
no_temporaries() { [ -z "$(find "$1" -name '.*.kvdec-*')" ]; }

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

# Any --jobs gives the same bytes.
"$kvdec" -q --out-dir out1 --as mkv,avi,y4m,png -j1 src 2>/dev/null
check "batch: --jobs 1 gives the same files" same_tree out1 single

# ---- resuming ---------------------------------------------------------------
stamp=$(find out -type f -printf '%p %T@\n' | sort)
"$kvdec" --out-dir out --as mkv,avi,y4m,png --report again.jsonl src 2>/dev/null
rc=$?
check "again: exit 3, the failed clips tried again ($rc)" [ "$rc" -eq 3 ]
check "again: every whole clip skipped" check_report again.jsonl --expect expect.json --status skipped
check "again: no file rewritten" eval '[ "$stamp" = "$(find out -type f -printf "%p %T@\n" | sort)" ]'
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
for _ in $(seq 1 500); do
    [ "$(find killed -name '*.mkv' 2>/dev/null | wc -l)" -ge 2 ] && break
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
for _ in $(seq 1 500); do
    [ "$(find stopped -name '*.mkv' 2>/dev/null | wc -l)" -ge 2 ] && break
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
# The archive's own folder as --out-dir, AVI out: each output would be its clip.
mkdir -p self && cp src/capture.avi self/
before=$(md5sum self/capture.avi)
"$kvdec" --out-dir self --as avi --report self.jsonl self 2>self.err
rc=$?
check "--out-dir the archive, --as avi: the clip fails, untouched ($rc)" \
    eval '[ "$rc" -eq 1 ] && [ "$before" = "$(md5sum self/capture.avi)" ] && grep -q "\"status\":\"failed\"" self.jsonl && grep -q "is the clip itself" self.err'
# The output folder inside the archive: its files are never inputs.
cp -r src inside
"$kvdec" -q --out-dir inside/converted --as avi inside 2>/dev/null
"$kvdec" -q --out-dir inside/converted --as avi --report inside.jsonl inside 2>/dev/null
check "an output folder inside the input folder is left out" \
    eval 'grep -q "inside/tapes/2003/deep.avi.*skipped" inside.jsonl && not grep -q "inside/converted/" <(grep -o "\"source\":\"[^\"]*" inside.jsonl)'

report
