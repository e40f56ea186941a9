#!/usr/bin/env python3
"""Deterministic mutants of Python files, for comparing syntax-error reports.

usage: make_mutants.py LIST OUTDIR COUNT SEED

Writes COUNT files to OUTDIR, each a file of LIST (one path a line) with one
change: a token deleted, duplicated, swapped, replaced or inserted, the text
cut short, a bracket dropped or added, a line's indentation changed, or a
line deleted or repeated. Prints the paths written, one a line, ready to be
a LIST for compare_errors.py.
"""
import io, os, random, sys, tokenize

def tokens(src):
    lines = src.splitlines(keepends=True)
    starts = [0]
    for l in lines:
        starts.append(starts[-1] + len(l))
    out = []
    try:
        for t in tokenize.generate_tokens(io.StringIO(src).readline):
            if t.type in (tokenize.ENDMARKER, tokenize.DEDENT, tokenize.INDENT, tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT):
                continue
            (l1, c1), (l2, c2) = t.start, t.end
            if l1 - 1 >= len(lines) or l2 - 1 >= len(lines):
                continue
            a = starts[l1 - 1] + c1
            b = starts[l2 - 1] + c2
            out.append((a, b, t.string))
    except Exception:
        pass
    return out, starts

INSERTS = ["(", ")", "[", "]", "{", "}", ":", ",", "=", "if", "def", "x", "1", "'", '"', "lambda",
           "*", "**", "import", "else", "return", "yield", "for", "in", "->", ".", "@", "\\", "$", "`",
           "async", "await", "not", "is", "<>", "!=", "f'{", "'''", ";", "|", "0x", "1_", "\t", "\u00a0"]

def mutate(src, rng):
    toks, starts = tokens(src)
    kind = rng.choice(["del", "dup", "ins", "trunc", "unbal", "indent", "swap", "repl", "delline", "dupline"])
    if not toks:
        kind = "trunc"
    if kind == "trunc":
        cut = rng.randrange(len(src) + 1)
        return kind, src[:cut]
    if kind in ("indent", "delline", "dupline"):
        lines = src.splitlines(keepends=True)
        if not lines:
            return kind, src + "\n  x\n"
        i = rng.randrange(len(lines))
        if kind == "indent":
            l = lines[i]
            stripped = l.lstrip(" \t")
            ind = l[: len(l) - len(stripped)]
            r = rng.random()
            if r < 0.4:
                ind = ind + rng.choice([" ", "  ", "    ", "\t"])
            elif r < 0.8:
                ind = ind[: max(0, len(ind) - rng.choice([1, 2, 4]))]
            else:
                ind = ind.replace("    ", "\t", 1)
            lines[i] = ind + stripped
        elif kind == "delline":
            del lines[i]
        else:
            lines.insert(i, lines[i])
        return kind, "".join(lines)
    i = rng.randrange(len(toks))
    a, b, s = toks[i]
    if kind == "del":
        return kind, src[:a] + src[b:]
    if kind == "dup":
        return kind, src[:b] + " " + s + src[b:]
    if kind == "ins":
        t = rng.choice(INSERTS)
        sep = rng.choice(["", " "])
        return kind, src[:a] + t + sep + src[a:]
    if kind == "repl":
        return kind, src[:a] + rng.choice(INSERTS) + src[b:]
    if kind == "swap" and i + 1 < len(toks):
        a2, b2, s2 = toks[i + 1]
        return kind, src[:a] + s2 + src[b:a2] + s + src[b2:]
    # unbalance: drop a bracket or add one
    br = [t for t in toks if t[2] in "()[]{}"]
    if br:
        a, b, s = rng.choice(br)
        if rng.random() < 0.5:
            return "unbal", src[:a] + src[b:]
        return "unbal", src[:a] + rng.choice("([{)]}") + src[a:]
    return "del", src[:a] + src[b:]

def main():
    lst, outdir, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    files = [p for p in open(lst).read().split("\n") if p]
    os.makedirs(outdir, exist_ok=True)
    n = 0
    names = []
    while n < count:
        p = rng.choice(files)
        try:
            src = open(p, encoding="utf-8").read()
        except Exception:
            continue
        if len(src) > 200000:
            continue
        kind, out = mutate(src, rng)
        name = os.path.join(outdir, f"{n:05d}_{kind}.py")
        with open(name, "w", encoding="utf-8", newline="") as f:
            f.write(out)
        names.append(name)
        n += 1
    print("\n".join(names))

main()
