#!/usr/bin/env python3
"""ast_parse.py LIST: parses every file of LIST (one path a line) with this
Python's ast.parse and prints the CPU seconds it took."""
import ast
import sys
import time
import warnings

warnings.simplefilter("ignore")
paths = open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().splitlines()
start = time.process_time()
refused = 0
for path in paths:
    try:
        with open(path, "rb") as f:
            ast.parse(f.read())
    except Exception:  # refused, unreadable or too deep: still timed
        refused += 1
print(f"{time.process_time() - start:.3f} {refused}")
