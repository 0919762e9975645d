#!/usr/bin/env python3
"""clang-tidy over the station's sources, with .clang-tidy's checks.

  scripts/tidy.py [-p BUILD] [-j N] --all              every file of src/ and tools/
  scripts/tidy.py [-p BUILD] [-j N] --base REV         the files changed since REV
  scripts/tidy.py [-p BUILD] [-j N] FILE...            these files
  scripts/tidy.py -p BUILD --all --update-baseline     rewrite .ci/tidy-baseline

BUILD is a configured and built tree (default build-test): its
compile_commands.json gives each file's flags, and its generated headers
must exist. A changed header is checked through the .cpp of the same name.

Findings listed in .ci/tidy-baseline are known and tolerated: functions
above the complexity threshold may stay at most as complex as listed there,
so the list can only shrink. Any other finding fails (exit 1).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

# TORLAX_TIDY_ROOT: another tree (the gate's own test uses a small one).
ROOT = os.environ.get("TORLAX_TIDY_ROOT") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASELINE = os.path.join(ROOT, ".ci", "tidy-baseline")
CHECKED_DIRS = ("src/", "tools/")
COMPLEXITY = "readability-function-cognitive-complexity"
WARNING_RE = re.compile(r"^(/[^:]+):(\d+):(\d+): (?:warning|error): (.*) \[([\w.,-]+)\]$")
COMPLEXITY_RE = re.compile(r"^(function '([^']+)'|lambda) has cognitive complexity of (\d+)")


def tidy_binary():
    for name in ("clang-tidy", "clang-tidy-14"):
        if shutil.which(name):
            return name
    sys.exit("tidy.py: clang-tidy is not installed (scripts/install-deps.sh installs it)")


def compiled_files(build):
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        sys.exit(f"tidy.py: {path} is missing; configure and build {build} first")
    with open(path) as f:
        entries = json.load(f)
    files = set()
    for e in entries:
        rel = os.path.relpath(os.path.join(e["directory"], e["file"]), ROOT)
        if rel.startswith(CHECKED_DIRS) and rel.endswith(".cpp"):
            files.add(rel)
    return files


def changed_files(base):
    out = subprocess.run(["git", "-C", ROOT, "diff", "--name-only", "--diff-filter=d", base, "HEAD"],
                         check=True, capture_output=True, text=True).stdout
    return [f for f in out.split() if f.endswith((".cpp", ".h"))]


def to_units(paths, compiled):
    units = set()
    for p in paths:
        p = os.path.relpath(os.path.abspath(p), ROOT)
        candidate = p[:-2] + ".cpp" if p.endswith(".h") else p
        if candidate in compiled:
            units.add(candidate)
    return sorted(units)


def run_one(binary, build, unit):
    proc = subprocess.run([binary, "-p", build, "--quiet", os.path.join(ROOT, unit)],
                          capture_output=True, text=True)
    return unit, proc.returncode, proc.stdout


def key_of(path, message, check):
    """The finding as the baseline spells it: no line numbers, so edits elsewhere keep it."""
    m = COMPLEXITY_RE.match(message)
    if check == COMPLEXITY and m:
        return (path, check, m.group(2) or "lambda"), int(m.group(3))
    return (path, check, message), None


def read_baseline():
    known = {}
    if os.path.exists(BASELINE):
        with open(BASELINE, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                fields = line.split("|")
                if fields[1] == COMPLEXITY:
                    known[tuple(fields[:3])] = int(fields[3])
                else:
                    known[tuple(fields[:3])] = None
    return known


def write_baseline(findings):
    lines = []
    for (path, check, what), value in sorted(findings.items()):
        lines.append("|".join([path, check, what] + ([str(value)] if value is not None else [])))
    with open(BASELINE, "w", encoding="utf-8") as f:
        f.write("# Known clang-tidy findings (scripts/tidy.py). A function listed with its cognitive\n"
                "# complexity may not grow; fix one and remove its line. Never add lines by hand.\n")
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-p", dest="build", default="build-test")
    ap.add_argument("-j", dest="jobs", type=int, default=2)
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--base")
    ap.add_argument("--update-baseline", action="store_true")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    compiled = compiled_files(build)
    if args.all:
        units = sorted(compiled)
    elif args.base:
        units = to_units(changed_files(args.base), compiled)
    else:
        units = to_units(args.files, compiled)
    if args.update_baseline and not args.all:
        sys.exit("tidy.py: --update-baseline needs --all")
    if not units:
        print("tidy.py: no source file to check")
        return 0

    binary = tidy_binary()
    findings = {}   # key -> complexity or None
    where = {}      # key -> "path:line:col: message [check]"
    crashed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for unit, rc, out in pool.map(lambda u: run_one(binary, build, u), units):
            seen = False
            for line in out.splitlines():
                m = WARNING_RE.match(line)
                if not m:
                    continue
                seen = True
                path = os.path.relpath(m.group(1), ROOT)
                if path.startswith(".."):
                    continue
                key, value = key_of(path, m.group(4), m.group(5))
                findings[key] = max(value, findings.get(key) or 0) if value is not None else None
                where[key] = f"{path}:{m.group(2)}:{m.group(3)}: {m.group(4)} [{m.group(5)}]"
            if rc != 0 and not seen:
                crashed.append(unit)

    if args.update_baseline:
        write_baseline(findings)
        print(f"tidy.py: {len(findings)} findings written to {os.path.relpath(BASELINE, ROOT)}")
        return 0

    known = read_baseline()
    # A file moved to another folder keeps its known findings.
    moved = {}
    for (path, check, what), value in known.items():
        moved.setdefault((os.path.basename(path), check, what), []).append((path, check, what))
    matched = set()
    new = []
    tolerated = 0
    for key, value in sorted(findings.items()):
        path, check, what = key
        candidates = [key] if key in known else moved.get((os.path.basename(path), check, what), [])
        if not candidates:
            new.append(where[key])
            continue
        matched.update(candidates)
        allowed = max((known[c] or 0 for c in candidates), default=0)
        if value is not None and value > allowed:
            new.append(f"{where[key]} (the baseline allows {allowed})")
        else:
            tolerated += 1
    for unit in crashed:
        new.append(f"{unit}: clang-tidy failed without a finding (a compile error?)")
    if args.all:
        stale = [k for k in known if k not in matched]
        for path, check, what in sorted(stale):
            print(f"tidy.py: fixed, remove from the baseline: {path}|{check}|{what}")
    for line in new:
        print(line)
    print(f"tidy.py: {len(units)} files, {len(new)} new findings, {tolerated} known ones tolerated")
    return 1 if new else 0


if __name__ == "__main__":
    sys.exit(main())
