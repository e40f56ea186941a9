"""CPython's answers for lists of files, shared by the comparison scripts.

`reference` runs ../shared/tools/cpython-parse once per list and caches its
answers in /tmp by the list's contents, the options asked for and the
CPython version (3.15 unless CPYTHON_VERSION names another; the tool is slow
to start); `load` reads JSON lines, ours or CPython's, by path.
"""
import hashlib
import json
import os
import subprocess

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../shared/tools/cpython-parse")


def load(text):
    out = {}
    for line in text.splitlines():
        if line.strip():
            d = json.loads(line)
            out[d["path"]] = d
    return out


def reference(list_path, options=()):
    version = os.environ.get("CPYTHON_VERSION", "3.15")
    key = hashlib.sha1(open(list_path, "rb").read() + " ".join(options).encode()).hexdigest()[:12]
    cache = f"/tmp/cpython-ref-{version}-{key}.jsonl"
    if not os.path.exists(cache):
        res = subprocess.run([TOOL, *options, "--from", list_path], capture_output=True, text=True)
        with open(cache + ".part", "w") as f:
            f.write(res.stdout)
        os.rename(cache + ".part", cache)
    return load(open(cache).read())
