#!/usr/bin/env python3
"""Compares python_check with cpython-parse over lists of files.

usage: compare_cpython.py PYTHON_CHECK LIST [LIST...]

For each list (one path a line) CPython's answers (3.15's, or
CPYTHON_VERSION's) are cached in /tmp (cpython-parse is slow to start, so it
runs once per list). Prints agreement figures and every disagreement.
"""
import subprocess
import sys

from cpython_reference import load, reference


def main():
    checker, lists = sys.argv[1], sys.argv[2:]
    for list_path in lists:
        ref = reference(list_path, ("--comments", "--docstrings"))
        ours = load(subprocess.run([checker, "--from", list_path], capture_output=True,
                                   text=True, errors="replace").stdout)
        total = agree = 0
        bad = []
        for path, r in ref.items():
            if "skip" in r:
                continue
            total += 1
            o = ours.get(path)
            if o is None:
                bad.append((path, "missing", ""))
                continue
            if r["ok"] != o.get("ok"):
                why = r.get("error", "") if not r["ok"] else o.get("error", "")
                bad.append((path, f"cpython ok={r['ok']} ours ok={o.get('ok')}",
                            f"{why} (cpython line {r.get('line')}; ours {o.get('start')})"))
                continue
            if r["ok"]:
                if r["comments"] != o["comments"]:
                    bad.append((path, "comments differ", ""))
                    continue
                if sorted(r["strings"]) != sorted(o["strings"]):
                    bad.append((path, "docstrings differ", f"{r['strings'][:3]} vs {o['strings'][:3]}"))
                    continue
            agree += 1
        print(f"{list_path}: {agree}/{total} agree")
        for b in bad:
            print("  ", *b)


if __name__ == "__main__":
    main()
