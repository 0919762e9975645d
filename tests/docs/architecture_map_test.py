#!/usr/bin/env python3
"""Checks that docs/architecture.md is true to the tree.

  architecture_map_test.py SOURCE_DIR    checks the map of that tree
  architecture_map_test.py --self-test   checks that the checker catches the
                                         faults it is for, on a small tree

Every repository path in backticks must exist; in the table of classes each
class must be declared in one of the files of its row, and a dialog number
must appear in its first file; in a table with a constant and a file, the
constant must appear in the file and, where the file gives it a plain number,
that number must be the row's; and every window or thread class (a `C...`
or `m_C...` name) declared in a header under src/ must have a row.
"""
import os
import re
import sys
import tempfile

PATH_RE = re.compile(r"`((?:src|tests|tools|bench|cmake|scripts|docs|fuzz|packaging|\.ci)/[^`\s]*)`")
TICKED_RE = re.compile(r"`([^`]+)`")
NAMED_CLASS_RE = re.compile(r"^\s*class\s+((?:m_)?C[A-Z]\w*)\b(?!\s*;)", re.M)


def tables(text):
    """Yields (header cells, [row cells...]) for each markdown table."""
    rows = []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            rows.append([c.strip() for c in line.strip().strip("|").split("|")])
            continue
        if len(rows) >= 2 and set("".join(rows[1])) <= set("-: "):
            yield [h.lower() for h in rows[0]], rows[2:]
        rows = []


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def number_in(text, name):
    """The value of `name = 123` (or 60 * 1000) in text; None when it is not a plain number."""
    m = re.search(r"\b" + re.escape(name) + r"\s*=\s*([0-9][0-9 *]*)[;,}]", text)
    if not m:
        return None
    value = 1
    for factor in m.group(1).split("*"):
        value *= int(factor)
    return value


def check(root, doc="docs/architecture.md"):
    faults = []
    text = read(root, doc)
    for path in sorted(set(PATH_RE.findall(text))):
        if not os.path.exists(os.path.join(root, path)):
            faults.append(f"{path}: named in {doc} but not in the tree")

    listed = set()
    for header, rows in tables(text):
        col = {h: i for i, h in enumerate(header)}
        for row in rows:
            if len(row) != len(header):
                faults.append(f"{doc}: row with {len(row)} cells under a header of {len(header)}: {row[0]}")
                continue
            files = [p for p in PATH_RE.findall(row[col["file" if "file" in col else "files"]])
                     if os.path.isfile(os.path.join(root, p))] if ("file" in col or "files" in col) else []
            if "class" in col and "files" in col:
                name = TICKED_RE.findall(row[col["class"]])[0]
                listed.add(name)
                decl = re.compile(r"\b(class|struct)\s+" + re.escape(name) + r"\b(?!\s*;)")
                if files and not any(decl.search(read(root, f)) for f in files):
                    faults.append(f"{name}: not declared in {', '.join(files)}")
                dialog = row[col["dialog"]] if "dialog" in col else ""
                if files and dialog.isdigit() and not re.search(r"\b" + dialog + r"\b", read(root, files[0])):
                    faults.append(f"{name}: dialog {dialog} not mentioned in {files[0]}")
            if "constant" in col and files:
                name = TICKED_RE.findall(row[col["constant"]])[0]
                source = read(root, files[0])
                if not re.search(r"\b" + re.escape(name) + r"\b", source):
                    faults.append(f"{name}: not in {files[0]}")
                    continue
                value_col = col.get("number", col.get("ms"))
                value = number_in(source, name)
                want = row[value_col] if value_col is not None else ""
                if value is not None and want.isdigit() and value != int(want):
                    faults.append(f"{name}: {files[0]} gives {value}, {doc} says {want}")

    for dirpath, _, names in os.walk(os.path.join(root, "src")):
        for n in names:
            if n.endswith(".h"):
                rel = os.path.relpath(os.path.join(dirpath, n), root)
                for name in NAMED_CLASS_RE.findall(read(root, rel)):
                    if name not in listed:
                        faults.append(f"{name} ({rel}): no row in the table of classes of {doc}")
    return faults


def self_test():
    doc = """# map
| class | dialog | role | files | rules | test |
|---|---|---|---|---|---|
| `CGood` | 101 | ok | `src/a/CGood.h` | — | `tests/a/good_test.cpp` |
| `CMoved` | — | file gone | `src/a/CMoved.h` | — | `tests/a/good_test.cpp` |
| `CWrong` | — | not in its file | `src/a/CGood.h` | — | `tests/a/gone_test.cpp` |
| `CNumber` | 555 | wrong dialog | `src/a/CNumber.h` | — | `tests/a/good_test.cpp` |

| number | constant | receiver | file |
|---|---|---|---|
| 1175 | `MSG_OK` | thread | `src/a/messages.h` |
| 1176 | `MSG_DRIFTED` | thread | `src/a/messages.h` |
| 1177 | `MSG_GONE` | thread | `src/a/messages.h` |

| timer | ms | owner | constant | file |
|---|---|---|---|---|
| 5 | 3600000 | core | `kProduct` | `src/a/messages.h` |
"""
    files = {
        "docs/architecture.md": doc,
        "src/a/CGood.h": "// CGood (dialog 101)\nclass CWrong;\nclass CGood : public QDialog {\n};\n",
        "src/a/CNumber.h": "// dialog 554\nclass CNumber {\n};\n",
        "src/a/CStray.h": "class CStray {\n};\n",
        "src/a/messages.h": "inline constexpr int MSG_OK = 1175;\ninline constexpr int MSG_DRIFTED = 1186;\n"
                            "inline constexpr int kProduct = 3600 * 1000;\n",
        "tests/a/good_test.cpp": "",
    }
    expected = [
        "src/a/CMoved.h: named in",
        "tests/a/gone_test.cpp: named in",
        "CWrong: not declared in src/a/CGood.h",
        "CNumber: dialog 555 not mentioned",
        "MSG_DRIFTED: src/a/messages.h gives 1186",
        "MSG_GONE: not in src/a/messages.h",
        "CStray (src/a/CStray.h): no row",
    ]
    with tempfile.TemporaryDirectory() as root:
        for path, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(content)
        faults = check(root)
    ok = True
    for e in expected:
        if not any(f.startswith(e) for f in faults):
            print(f"self-test: the checker missed: {e}")
            ok = False
    if len(faults) != len(expected):
        print("self-test: the checker reported other faults too:\n  " + "\n  ".join(faults))
        ok = False
    for f in faults:
        if f.startswith(("CGood:", "MSG_OK:", "kProduct:")):
            print(f"self-test: a true row was reported: {f}")
            ok = False
    print("self-test " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for f in faults:
        print(f)
    print(f"{len(faults)} faults in the map" if faults else "the map is true to the tree")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
