#!/usr/bin/env python3
"""Checks kvdec --report files against the files on disk and single-clip runs.

  report_check.py REPORT... --expect EXPECT.json [--checksums] [--status S]

EXPECT maps each clip's source path to what single runs gave:
{"exit": N, "decoded": N, "held": N, "failed": N, "audio": N, "reason": TEXT?}.
Every clip must appear exactly once across the reports; sizes and digests
must be those of the files; each report ends with one summary line whose
counts are its clips'. --status S: every clip a single run converts whole
has status S (e.g. skipped); partial and failed clips keep theirs (they are
converted again on every run).

Each line is read as strict JSON: UTF-8 throughout, no NaN or Infinity, no
key twice, no lone surrogate. A name that is not UTF-8 is read from its
NAME_base64 field.
"""
import base64
import hashlib
import json
import os
import sys


def strict_lines(path):
    """The report's objects; raises ValueError on anything but strict JSON Lines."""
    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            raise ValueError(f"a key twice in {keys}")
        return dict(pairs)

    def no_constants(name):
        raise ValueError(f"{name} is not JSON")

    def check_strings(value):
        if isinstance(value, str):
            value.encode("utf-8")  # a lone surrogate fails here
        elif isinstance(value, dict):
            for k, v in value.items():
                check_strings(k)
                check_strings(v)
        elif isinstance(value, list):
            for v in value:
                check_strings(v)

    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        raise ValueError("the last line has no newline")
    objects = []
    for raw in data.split(b"\n")[:-1]:
        value = json.loads(raw.decode("utf-8"), object_pairs_hook=no_duplicates,
                           parse_constant=no_constants)
        check_strings(value)
        objects.append(value)
    return objects


def name_of(obj, key):
    """A path field as bytes-exact str: from KEY_base64 when the name is not UTF-8."""
    if key + "_base64" in obj:
        return os.fsdecode(base64.b64decode(obj[key + "_base64"], validate=True))
    return obj[key]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    args = sys.argv[1:]
    expect_path = args[args.index("--expect") + 1]
    checksums = "--checksums" in args
    status = args[args.index("--status") + 1] if "--status" in args else None
    reports = [a for i, a in enumerate(args) if not a.startswith("--") and args[i - 1] not in ("--expect", "--status")]
    expect = json.load(open(expect_path))
    seen = {}
    problems = []
    for report in reports:
        try:
            lines = strict_lines(report)
        except (ValueError, UnicodeError) as e:
            problems.append(f"{report}: not strict JSON Lines: {e}")
            continue
        if not lines or not lines[-1].get("summary"):
            problems.append(f"{report}: no summary line at the end")
            continue
        summary, clips = lines[-1], lines[:-1]
        if any(c.get("summary") for c in clips):
            problems.append(f"{report}: a summary before the end")
        if summary["clips"] != len(clips):
            problems.append(f"{report}: summary says {summary['clips']} clips, has {len(clips)}")
        for key in ("converted", "partial", "failed", "skipped", "interrupted"):
            if summary[key] != sum(c["status"] == key for c in clips):
                problems.append(f"{report}: summary's {key} count")
        for key in ("decoded", "held", "failed"):
            if summary["frames"][key] != sum(c.get("frames", {}).get(key, 0) for c in clips):
                problems.append(f"{report}: summary's frames {key}")
        for c in clips:
            src = name_of(c, "source")
            seen[src] = seen.get(src, 0) + 1
            problems += check_clip(c, expect.get(src), checksums, status)
    for src in expect:
        if seen.get(src, 0) != 1:
            problems.append(f"{src}: in the reports {seen.get(src, 0)} times")
    for src in seen:
        if src not in expect:
            problems.append(f"{src}: reported, but no clip")
    for p in problems:
        print("report:", p)
    return 1 if problems else 0


def check_clip(c, want, checksums, status):
    src = name_of(c, "source")
    if want is None:
        return []
    problems = []
    if c["source_bytes"] != os.path.getsize(src):
        problems.append(f"{src}: source_bytes")
    if checksums and c.get("source_sha256") != sha256(src):
        problems.append(f"{src}: source_sha256")
    ran = c["status"] != "skipped"
    expected_status = {0: "converted", 3: "partial"}.get(want["exit"], "failed")
    if status and expected_status == "converted":
        expected_status = status
    if c["status"] != expected_status:
        problems.append(f"{src}: status {c['status']}, not {expected_status}")
    if ran:
        frames = c["frames"]
        got = (c["exit"], frames["decoded"], frames["held"], frames["failed"], c["audio_streams"])
        wanted = (want["exit"], want["decoded"], want["held"], want["failed"], want["audio"])
        if got != wanted:
            problems.append(f"{src}: exit, decoded, held, failed, audio {got}, single run {wanted}")
        if sum(f["frames"] for f in c["failures"]) != frames["failed"]:
            problems.append(f"{src}: failures do not add up to the failed frames")
        if want.get("reason") and not any(want["reason"] in f["reason"] for f in c["failures"]) \
                and want["reason"] not in c.get("error", ""):
            problems.append(f"{src}: no reason {want['reason']!r}")
    if expected_status == "failed" and c["outputs"]:
        problems.append(f"{src}: outputs listed for a failed clip")
    for o in c["outputs"]:
        path = name_of(o, "path")
        if o["form"] == "png":
            names = sorted(n for n in os.listdir(path) if not n.startswith("."))
            size = sum(os.path.getsize(os.path.join(path, n)) for n in names)
            if o["files"] != len(names) or o["bytes"] != size:
                problems.append(f"{path}: files or bytes")
            if checksums and o["frames_sha256"] != {n: sha256(os.path.join(path, n)) for n in names}:
                problems.append(f"{path}: frames_sha256")
        else:
            if o["bytes"] != os.path.getsize(path):
                problems.append(f"{path}: bytes")
            if checksums and o["sha256"] != sha256(path):
                problems.append(f"{path}: sha256")
    return problems


if __name__ == "__main__":
    sys.exit(main())
