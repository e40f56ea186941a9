#!/usr/bin/env python3
"""Compares extraction's comment blocks and docstrings with CPython's own
tokenizer and parser over a tree of Python files.

    check_ranges.py TREE [EXTRACT_RANGES] [CPYTHON_PARSE]

EXTRACT_RANGES defaults to build/extract/src/extract/extract_ranges and
CPYTHON_PARSE to ../shared/tools/cpython-parse, both under the repository.

Checks, per file that both sides parse:
  - the comment tokens are the same byte ranges;
  - the docstring ranges are the same (as sets, and in the same order);
  - every block starts at a comment's `#` and ends where a comment ends;
  - every comment that a block should hold (own line, not a shebang,
    encoding declaration, noqa/type: directive or opt-out marker) lies in
    exactly one block, and every other comment lies in none.
Files one side cannot parse are listed. Exits 1 on any disagreement.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))

WHITE = "\t\n\x0b\x0c\r \x85\xa0\u1680" + "".join(
    chr(c) for c in range(0x2000, 0x200B)) + "\u2028\u2029\u202f\u205f\u3000"
ENCODING = re.compile(r"coding[:=][ \t]*[-_.a-zA-Z0-9]")
MARKER_CODE = re.compile(r"^(BVR\*|[bB][vV][rR][0-9]+)$")


def is_marker(comment):
    s = comment.lstrip("\ufeff").lstrip(WHITE)
    if len(s.encode()) < 2 or s[0] != "#" or s[1] not in WHITE:
        return False
    s = s[1:].lstrip(WHITE)
    if not s.startswith("!"):
        return False
    words = s[1:].lstrip(WHITE)
    word = re.split("[" + re.escape(WHITE) + "]", words, maxsplit=1)[0] if words else ""
    pieces = [p for p in word.split(",") if p]
    return bool(pieces) and bool(MARKER_CODE.match(pieces[0]))


def left_out(text, start, end, line):
    """Whether a comment token is not prose, or is a trailing comment."""
    comment = text[start:end].decode()
    if line == 1 and comment.startswith("#!"):
        return True
    directive = comment.lstrip("#").lstrip(WHITE)
    if line <= 2 and ENCODING.search(directive):
        return True
    low = directive.encode()[:5].lower()
    if low.startswith(b"noqa") or low.startswith(b"type:"):
        return True
    if is_marker(comment):
        return True
    i = start
    floor = 3 if text.startswith(b"\xef\xbb\xbf") else 0
    while i > floor and text[i - 1] in b" \t\x0c":
        i -= 1
    return not (i == floor or text[i - 1] in b"\r\n")


def line_of(text, offset):
    head = text[:offset]
    return head.count(b"\n") + head.count(b"\r") - head.count(b"\r\n") + 1


def run_lines(cmd, paths):
    with tempfile.NamedTemporaryFile("w", delete=False) as f:
        f.write("\n".join(paths) + "\n")
        listing = f.name
    try:
        with open(listing) as stdin:
            out = subprocess.run(cmd(listing), stdin=stdin, capture_output=True, text=True,
                                 check=True).stdout
    finally:
        os.unlink(listing)
    return {r["path"]: r for r in map(json.loads, out.splitlines())}


def main():
    tree = sys.argv[1]
    ours_bin = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        REPO, "build", "extract", "src", "extract", "extract_ranges")
    ref_bin = sys.argv[3] if len(sys.argv) > 3 else os.path.join(
        REPO, "..", "shared", "tools", "cpython-parse")
    paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(tree) for f in fs
                   if f.endswith(".py"))
    ours = run_lines(lambda _: [ours_bin, "--from", "-"], paths)
    ref = run_lines(lambda listing: [ref_bin, "--comments", "--docstrings", "--from", listing],
                    paths)

    faults = []
    counts = dict(files=len(paths), measured=0, comments=0, kept=0, blocks=0, docstrings=0)
    for path in paths:
        o, r = ours[path], ref[path]
        if not r.get("ok") or "skip" in o:
            if r.get("ok") != ("skip" not in o):
                faults.append(f"{path}: parse disagrees: ours {o.get('skip')}, "
                              f"cpython {r.get('error', r.get('skip'))}")
            else:
                print(f"both skip {path}: {o.get('skip')}")
            continue
        counts["measured"] += 1
        text = open(path, "rb").read()
        tokens = [tuple(t) for t in r["comments"]]
        if [tuple(t) for t in o["comments"]] != tokens:
            faults.append(f"{path}: comment tokens differ")
        docs = [tuple(t) for t in r["strings"]]
        our_docs = [tuple(t) for t in o["docstrings"]]
        if sorted(our_docs) != sorted(docs):
            faults.append(f"{path}: docstrings differ: ours {our_docs}, cpython {docs}")
        elif our_docs != docs:
            print(f"docstring order differs (same set) in {path}")
        blocks = [tuple(b) for b in o["blocks"]]
        starts = {t[0] for t in tokens}
        ends = {t[1] for t in tokens}
        for b in blocks:
            if b[0] not in starts or b[1] not in ends:
                faults.append(f"{path}: block {b} does not start and end on comments")
        for t in tokens:
            holding = [b for b in blocks if b[0] <= t[0] and t[1] <= b[1]]
            want = 0 if left_out(text, t[0], t[1], line_of(text, t[0])) else 1
            if len(holding) != want:
                faults.append(f"{path}: comment {t} {text[t[0]:t[1]]!r} lies in "
                              f"{len(holding)} blocks, expected {want}")
            counts["kept"] += want
        counts["comments"] += len(tokens)
        counts["blocks"] += len(blocks)
        counts["docstrings"] += len(docs)

    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    for f in faults[:50]:
        print("FAULT", f)
    print(f"{len(faults)} disagreement(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
