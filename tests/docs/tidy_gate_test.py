#!/usr/bin/env python3
"""scripts/tidy.py as a gate, on a small tree with the station's .clang-tidy:
a new finding fails, a known one passes, a known function that grows more
complex fails, a file moved to another folder keeps its known findings, and
a fixed one is reported for the baseline.

  tidy_gate_test.py SOURCE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = """struct Costly {
    Costly();
    Costly(const Costly&);
    int v[64];
};

int first(%s c) { return c.v[0]; }

int branchy(int a) {
    int n = 0;
    for (int i = 0; i < a; ++i)
        for (int j = 0; j < a; ++j)
            for (int k = 0; k < a; ++k)
                if (i == j) {
                    if (j == k) {
                        if (k == 1) ++n;
                        else if (k == 2) n += 2;
                    }
                    %s
                }
    return n;
}
"""
SIMPLE = "if (a > 5) ++n;"
MORE = SIMPLE + " if (a > 3 && (i > 1 || j > 2)) { if (k) ++n; }"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    source_dir = os.path.abspath(sys.argv[1])
    tidy = os.path.join(source_dir, "scripts", "tidy.py")
    failures = []
    with tempfile.TemporaryDirectory(dir=os.environ.get("TORLAX_TEST_WORK")) as root:
        shutil.copy(os.path.join(source_dir, ".clang-tidy"), root)
        os.makedirs(os.path.join(root, ".ci"))
        os.makedirs(os.path.join(root, "build"))

        def place(folder, by, extra):
            for old in ("src/x", "src/y"):
                shutil.rmtree(os.path.join(root, old), ignore_errors=True)
            os.makedirs(os.path.join(root, folder))
            rel = folder + "/a.cpp"
            with open(os.path.join(root, rel), "w") as f:
                f.write(SOURCE % (by, extra))
            with open(os.path.join(root, "build", "compile_commands.json"), "w") as f:
                json.dump([{"directory": root, "command": "c++ -std=c++20 -c " + rel, "file": rel}], f)

        def gate(*args):
            env = dict(os.environ, TORLAX_TIDY_ROOT=root)
            p = subprocess.run([sys.executable, tidy, "-p", os.path.join(root, "build"), "-j", "1", *args],
                               capture_output=True, text=True, env=env)
            return p.returncode, p.stdout + p.stderr

        def expect(what, result, rc, says):
            code, out = result
            if code != rc or says not in out:
                failures.append(f"{what}: exit {code} (wanted {rc}), output without {says!r}:\n{out}")

        place("src/x", "Costly", SIMPLE)
        expect("no baseline", gate("--all"), 1, "performance-unnecessary-value-param")
        expect("no baseline", gate("--all"), 1, "function 'branchy' has cognitive complexity")
        expect("baseline written", gate("--all", "--update-baseline"), 0, "2 findings written")
        expect("known findings", gate("--all"), 0, "0 new findings, 2 known ones tolerated")
        expect("one file", gate(os.path.join(root, "src/x/a.cpp")), 0, "0 new findings")
        place("src/x", "Costly", MORE)
        expect("grown complexity", gate("--all"), 1, "the baseline allows")
        place("src/y", "Costly", SIMPLE)
        expect("moved file", gate("--all"), 0, "0 new findings, 2 known ones tolerated")
        place("src/y", "const Costly&", SIMPLE)
        expect("fixed finding", gate("--all"), 0, "fixed, remove from the baseline")
    for f in failures:
        print(f)
    print("the gate works" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
