"""Compares the bv_unicode library with CPython 3.15 on every code point.

Run through the wrapper, from the repository root:

    src/unicode/tools/compare_with_cpython [BUILD_DIR]

It runs under CPython 3.15 (pyodide) in two steps around the unicode_dump
tool:

    compare_with_cpython.py queries DIR     writes DIR/lookup-queries.txt
                                            and DIR/nfkc-queries.txt
    compare_with_cpython.py compare DIR     reads the tool's answers
                                            (DIR/chars.txt, DIR/lookup.txt,
                                            DIR/nfkc.txt) and prints every
                                            difference and a summary

DIR also holds ucd17.json (see ucd17), which the wrapper copies there.

Compared for all 1,114,112 code points: identifier start (chr(c).isidentifier())
and continue (("a" + chr(c)).isidentifier()), str.isprintable, str.lower,
unicodedata.normalize("NFKC", chr(c)) and unicodedata.name; White_Space and
Alphabetic (with the categories Nd, Nl, No) against the Unicode 17.0 property
data, which CPython does not expose. Then \\N{...} (through the
unicode_escape codec, which decodes it as string literals do) for every
name, every alias, their lowercase forms and malformed variants, and NFKC
for composition pairs, decomposed forms and random short sequences.
"""
import codecs
import json
import os
import random
import sys
import unicodedata

MAX = 0x110000


def hexes(s):
    return " ".join("%X" % ord(ch) for ch in s)


def all_names():
    out = {}
    for c in range(MAX):
        n = unicodedata.name(chr(c), None)
        if n is not None:
            out[c] = n
    return out


def derived_variants(names):
    """Malformed and boundary forms of the names derived from code points."""
    out = []
    prefixes = {}
    for c, n in names.items():
        head, sep, tail = n.rpartition("-")
        if sep and tail and all(ch in "0123456789ABCDEF" for ch in tail):
            prefixes.setdefault(head + "-", []).append(c)
    for prefix, cps in prefixes.items():
        cps.sort()
        out.append(prefix)
        out.append(prefix.rstrip("-"))
        out.append(prefix + " ")
        # Boundaries of each run, and just outside it.
        edges = {cps[0], cps[-1]}
        for a, b in zip(cps, cps[1:]):
            if b != a + 1:
                edges.update((a, b))
        for c in sorted(edges):
            for v in (c - 1, c, c + 1):
                if v < 0:
                    continue
                for form in ("%04X", "%05X", "%06X", "%x", "%03X", "%d", "%03d", "%X "):
                    out.append(prefix + (form % v))
                out.append(prefix + "+%X" % v)
                out.append(prefix + "0x%X" % v)
                out.append(prefix + "%X" % v + "0")
    for word in ("TANGUT COMPONENT-", "VARIATION SELECTOR-"):
        for n in ("0", "00", "000", "1", "01", "001", "099", "99", "100", "0100", "768", "769",
                  "883", "884", "999", "1000", "17", "017", "256", "257", "-1", "+1", " 1"):
            out.append(word + n)
    jamo_l = ["G", "GG", "N", "D", "DD", "R", "M", "B", "BB", "S", "SS", "", "J", "JJ", "C", "K",
              "T", "P", "H"]
    for l in jamo_l + ["X", "Q"]:
        for v in ("A", "AE", "YAE", "WEO", "I", "", "X", "EO"):
            for t in ("", "G", "LB", "NG", "H", "X", "GSS", "AA"):
                out.append("HANGUL SYLLABLE " + l + v + t)
    out += ["HANGUL SYLLABLE", "HANGUL SYLLABLE ", "HANGUL SYLLABLE  GA", "HANGUL SYLLABLEGA",
            "HANGUL SYLLABLE GA ", "HANGUL SYLLABLE-GA", "hangul syllable ga", "Hangul Syllable Gag"]
    return out


def general_variants(names):
    out = []
    rng = random.Random(17)
    cps = sorted(names)
    for c in cps[::29]:
        n = names[c]
        out += [n + " ", " " + n, n.replace(" ", "  ", 1), n.replace(" ", "_"), n.replace(" ", "-", 1),
                n.replace("-", " ", 1), n[:-1], n + "S", n.title(), n.swapcase(),
                "".join(ch.lower() if rng.random() < 0.5 else ch for ch in n)]
    out += ["", " ", "-", "A", "KEYCAP NUMBER SIGN", "LATIN CAPITAL LETTER A WITH MACRON AND GRAVE",
            "SEAL CHARACTER-2FFF0", "LATIN SMALL LETTER \u00c4", "LATIN SMALL LETTER \u0131",
            "latin small letter \u0131", "\u212aELVIN SIGN", "PADDING CHARACTER", "A" * 300]
    return out


def queries(directory):
    names = all_names()
    with open(os.path.join(directory, "ucd17.json")) as f:
        ucd = json.load(f)
    q = []
    for c in sorted(names):
        q += [names[c], names[c].lower()]
    for alias, _code, _type in ucd["aliases"]:
        q += [alias, alias.lower(), alias.title()]
    q += derived_variants(names)
    q += general_variants(names)
    q = [x for x in q if "\n" not in x and "}" not in x and "\\" not in x]
    with open(os.path.join(directory, "lookup-queries.txt"), "w", encoding="utf-8") as f:
        f.write("".join(x + "\n" for x in q))

    seqs = []
    for c in range(MAX):
        s = chr(c)
        if 0xD800 <= c <= 0xDFFF:
            continue
        for form in ("NFD", "NFKD"):
            d = unicodedata.normalize(form, s)
            if d != s:
                seqs.append(d)
        raw = unicodedata.decomposition(s)
        if raw and not raw.startswith("<"):
            parts = "".join(chr(int(x, 16)) for x in raw.split())
            seqs.append(parts)
    # Random short texts (identifiers are what the parser normalises) from
    # characters that take part in normalisation.
    pool = [chr(c) for c in range(MAX) if not 0xD800 <= c <= 0xDFFF and (
        unicodedata.combining(chr(c)) or unicodedata.decomposition(chr(c)))]
    pool += [chr(c) for c in range(0x1100, 0x1200)] + [chr(c) for c in range(0xAC00, 0xAC00 + 600)]
    pool += list("aeiouAEIOUNnTF_") + list("None True False")
    rng = random.Random(15)
    for _ in range(300000):
        seqs.append("".join(rng.choice(pool) for _ in range(rng.randint(2, 5))))
    with open(os.path.join(directory, "nfkc-queries.txt"), "w") as f:
        f.write("".join(hexes(s) + "\n" for s in seqs))
    print(f"{len(q)} name queries, {len(seqs)} NFKC texts")


def backslash_n(name):
    """What a string literal's \\N{name} gives: the code point, or -1."""
    try:
        got = codecs.decode(("\\N{" + name + "}").encode("utf-8"), "unicode_escape")
    except UnicodeDecodeError:
        return -1
    return ord(got) if len(got) == 1 else -2


def compare(directory):
    with open(os.path.join(directory, "ucd17.json")) as f:
        ucd = json.load(f)
    white = set(ucd["white_space"])
    alpha = set(ucd["alphabetic"])
    diffs = {}

    def differ(what, key, ours, theirs):
        n = diffs.get(what, 0)
        diffs[what] = n + 1
        if n < 10:
            print(f"{what}: {key}: ours {ours!r}, CPython {theirs!r}")

    counts = {}
    with open(os.path.join(directory, "chars.txt"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    assert lines[-1] == "" and len(lines) == MAX + 1, len(lines)
    for c in range(MAX):
        hx, flags, lower, nfkc, name = lines[c].split("\t")
        assert int(hx, 16) == c
        s = chr(c)
        checks = (
            ("White_Space", "W" in flags, c in white),
            ("alphanumeric", "A" in flags,
             c in alpha or unicodedata.category(s) in ("Nd", "Nl", "No")),
            ("identifier start", "S" in flags, s.isidentifier()),
            ("identifier continue", "C" in flags, ("a" + s).isidentifier()),
            ("isprintable", "P" in flags, s.isprintable()),
            ("lower", lower, hexes(s.lower())),
            ("NFKC", nfkc, hexes(unicodedata.normalize("NFKC", s))),
            ("name", name, unicodedata.name(s, "")),
        )
        for what, ours, theirs in checks:
            counts[what] = counts.get(what, 0) + 1
            if ours != theirs:
                differ(what, "U+%04X" % c, ours, theirs)

    with open(os.path.join(directory, "lookup-queries.txt"), encoding="utf-8") as f:
        qs = f.read().split("\n")[:-1]
    with open(os.path.join(directory, "lookup.txt")) as f:
        answers = f.read().split("\n")[:-1]
    assert len(qs) == len(answers)
    found = 0
    for q, a in zip(qs, answers):
        ours = int(a, 16) if a != "FFFFFFFF" else -1
        theirs = backslash_n(q)
        if theirs == -2:  # a named sequence: not a character for \N
            theirs = -1
        found += theirs >= 0
        counts["\\N{...} lookup"] = counts.get("\\N{...} lookup", 0) + 1
        if ours != theirs:
            differ("\\N{...} lookup", repr(q), ours, theirs)

    with open(os.path.join(directory, "nfkc-queries.txt")) as f:
        texts = f.read().split("\n")[:-1]
    with open(os.path.join(directory, "nfkc.txt")) as f:
        results = f.read().split("\n")[:-1]
    assert len(texts) == len(results)
    for t, r in zip(texts, results):
        s = "".join(chr(int(x, 16)) for x in t.split())
        counts["NFKC of texts"] = counts.get("NFKC of texts", 0) + 1
        theirs = hexes(unicodedata.normalize("NFKC", s))
        if r != theirs:
            differ("NFKC of texts", t, r, theirs)

    print(f"CPython {sys.version.split()[0]}, Unicode {unicodedata.unidata_version}")
    for what, n in counts.items():
        print(f"{what:22} {n:9} compared {diffs.get(what, 0):6} differences")
    print(f"({found} of the name queries name a character)")
    total = sum(diffs.values())
    print(f"total differences: {total}")
    return 1 if total else 0


def main():
    if sys.argv[1] == "queries":
        queries(sys.argv[2])
    elif sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2]))
    else:
        sys.exit("usage: compare_with_cpython.py queries DIR | compare DIR")


if __name__ == "__main__":
    main()
