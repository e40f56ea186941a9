#!/usr/bin/env python3
"""Checks testdata/cases.txt against cpython-parse.

usage: check_cases.py [--write] [CASES]

Writes each snippet of the table to a temporary file, asks CPython (3.15
unless CPYTHON_VERSION names another) for its verdict, comments and
docstrings, and prints every line whose recorded answer differs. With
--write, the table is rewritten with CPython's answers: the verdict, the
ranges of accepted snippets, and the message and line of refused ones where
the table records them.
"""
import json
import os
import subprocess
import sys
import tempfile

from cpython_reference import TOOL

HERE = os.path.dirname(os.path.abspath(__file__))


def unescape(s):
    """The table's escapes as bytes: \\n \\t \\r \\\\ \\xHH (a byte) \\uHHHH and
    \\*N(text)."""
    out, i = bytearray(), 0
    while i < len(s):
        c = s[i]
        if c != "\\" or i + 1 >= len(s):
            out += c.encode("utf-8")
            i += 1
            continue
        d = s[i + 1]
        if d in "ntr\\":
            out += {"n": b"\n", "t": b"\t", "r": b"\r", "\\": b"\\"}[d]
        elif d == "x":
            out.append(int(s[i + 2:i + 4], 16))
            i += 2
        elif d == "u":
            out += chr(int(s[i + 2:i + 6], 16)).encode("utf-8")
            i += 4
        elif d == "*":
            open_ = s.index("(", i)
            close = s.index(")", open_)
            out += unescape(s[open_ + 1:close]) * int(s[i + 2:open_])
            i = close - 1
        else:
            out += ("\\" + d).encode("utf-8")
        i += 2
    return bytes(out)


def ranges(rs):
    return ",".join(f"{a}-{b}" for a, b in rs)


def main():
    args = sys.argv[1:]
    write = "--write" in args
    args = [a for a in args if a != "--write"]
    table = args[0] if args else os.path.join(HERE, "..", "testdata", "cases.txt")
    lines = open(table, encoding="utf-8").read().split("\n")
    with tempfile.TemporaryDirectory() as tmp:
        paths = {}
        for n, line in enumerate(lines):
            if not line or line.startswith("#"):
                continue
            path = os.path.join(tmp, f"{n}.py")
            with open(path, "wb") as f:
                f.write(unescape(line.split("\t")[1]))
            paths[path] = n
        with open(os.path.join(tmp, "list"), "w") as f:
            f.write("\n".join(paths))
        out = subprocess.run([TOOL, "--comments", "--docstrings", "--from", os.path.join(tmp, "list")],
                             capture_output=True, text=True, check=True).stdout
    differ = 0
    for answer in map(json.loads, out.splitlines()):
        n = paths[answer["path"]]
        parts = lines[n].split("\t")
        parts += [""] * (4 - len(parts))
        if "skip" in answer:
            continue
        # The WebAssembly build overflows its own parser stack on some of the
        # deepest nestings that CPython takes: that is no answer about Python.
        if answer.get("error", "").startswith("MemoryError") or (
                not answer["ok"] and "line" not in answer and parts[0] == "ok"):
            continue
        if answer["ok"]:
            new = ["ok", parts[1], ranges(answer["comments"]), ranges(answer["strings"])]
        else:
            message = answer["error"].removeprefix("ValueError: ")
            line = str(answer.get("line", ""))
            new = ["error", parts[1], message if parts[2] else "", line if parts[3] else ""]
            if parts[0] == "ok":
                new = new[:2]
            while len(new) > 2 and not new[-1]:
                new.pop()
        old = lines[n]
        if "\t".join(new) != old.rstrip("\n") and not (parts[0] == "error" == new[0] and
                                                         "\t".join(new) == "\t".join(p for p in parts if p)):
            differ += 1
            print(f"{n + 1}: {old}\n    CPython: {chr(9).join(new)}")
            lines[n] = "\t".join(new)
    print(f"{differ} lines differ")
    if write and differ:
        with open(table, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))


if __name__ == "__main__":
    main()
