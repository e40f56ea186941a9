#!/usr/bin/env python3
"""Compares python_check's syntax errors with cpython-parse's over lists of files.

usage: compare_errors.py [--top N] [--show] PYTHON_CHECK LIST [LIST...]

For each list (one path a line), and for all lists together, prints:
  verdicts   files where both accept or both refuse, of the files CPython read
  lines      files both refuse where our error starts on CPython's error line
  messages   files both refuse where our message is CPython's
and then the most frequent message differences (CPython's, ours). --show
lists every file whose line or message differs.

CPython's answers (3.15's, or CPYTHON_VERSION's) are cached in /tmp by the
list's contents and the version (cpython-parse is slow to start, so it runs
once per list).
"""
import collections
import os
import subprocess
import sys

from cpython_reference import load, reference


def line_of(data, offset):
    """1-based line of a byte offset; a line ends at \\n, \\r\\n or a lone \\r."""
    head = data[:offset]
    return 1 + head.count(b"\n") + head.count(b"\r") - head.count(b"\r\n")


class Tally:
    def __init__(self):
        self.files = self.verdicts = self.both = self.lines = self.messages = 0
        self.diffs = collections.Counter()
        self.verdict_diffs = []
        self.shown = []

    def add(self, path, r, o):
        self.files += 1
        if o is None or r["ok"] != o.get("ok"):
            self.verdict_diffs.append((path, r, o))
            return
        self.verdicts += 1
        if r["ok"]:
            return
        self.both += 1
        data = open(path, "rb").read()
        line = line_of(data, o["start"])
        # A few faults are ValueErrors in CPython: they come without a line,
        # and cpython-parse names the exception type.
        theirs = r["error"].removeprefix("ValueError: ")
        same_line = line == r.get("line", line)
        same_message = o["error"] == theirs
        self.lines += same_line
        self.messages += same_message
        if not same_message:
            self.diffs[(theirs, o["error"])] += 1
        if not (same_line and same_message):
            self.shown.append(f"{path}: cpython {r.get('line')}: {theirs!r}; ours {line}: {o['error']!r}")

    def report(self, name, top, show):
        pct = lambda a, b: f"{100.0 * a / b:.2f}%" if b else "n/a"
        print(f"{name}: {self.files} files, {self.both} refused by both")
        print(f"  verdicts  {self.verdicts}/{self.files} ({pct(self.verdicts, self.files)})")
        print(f"  lines     {self.lines}/{self.both} ({pct(self.lines, self.both)})")
        print(f"  messages  {self.messages}/{self.both} ({pct(self.messages, self.both)})")
        for path, r, o in self.verdict_diffs:
            ours = "missing" if o is None else ("ok" if o.get("ok") else o.get("error"))
            theirs = "ok" if r["ok"] else f"{r['error']} (line {r.get('line')})"
            print(f"  verdict differs: {path}: cpython {theirs!r}; ours {ours!r}")
        for (theirs, ours), n in self.diffs.most_common(top):
            print(f"  {n:5d}  cpython {theirs!r}  ours {ours!r}")
        if show:
            for s in self.shown:
                print("  ", s)


def main():
    args = sys.argv[1:]
    top, show = 15, False
    while args and args[0].startswith("--"):
        if args[0] == "--top":
            top = int(args[1])
            args = args[2:]
        elif args[0] == "--show":
            show = True
            args = args[1:]
        else:
            sys.exit(__doc__)
    if len(args) < 2:
        sys.exit(__doc__)
    checker, lists = os.path.abspath(args[0]), args[1:]
    total = Tally()
    for list_path in lists:
        ref = reference(list_path)
        ours = load(subprocess.run([checker, "--from", list_path], capture_output=True,
                                   text=True, errors="replace").stdout)
        tally = Tally()
        for path, r in ref.items():
            if "skip" in r:
                continue
            tally.add(path, r, ours.get(path))
            total.add(path, r, ours.get(path))
        tally.report(list_path, top, show)
    if len(lists) > 1:
        total.report("all", top, False)


if __name__ == "__main__":
    main()
