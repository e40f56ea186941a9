#!/usr/bin/env python3
"""near_copy_family.py DIR N: N Python files, each opening with the same
licence-header comment except that it names its own file (every pair of
headers is similar, no two are identical)."""
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
header = """# Copyright (c) 2026 Example Corporation and its contributors.
# This file, {name}, is part of the Example Toolkit and is distributed under
# the terms of the Apache License, Version 2.0 (the "License"); you may not use
# this file except in compliance with the License. You may obtain a copy of the
# License at the address given in the accompanying LICENSE file. Unless required
# by applicable law or agreed to in writing, software distributed under the
# License is distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS
# OF ANY KIND, either express or implied. See the License for the specific
# language governing permissions and limitations under the License.
"""
for i in range(n):
    d = os.path.join(root, f"pkg{i // 500:03d}")
    os.makedirs(d, exist_ok=True)
    name = f"pkg{i // 500:03d}/module_{i:05d}.py"
    extra = "" if i % 7 else f"# Maintained by team {i % 13} of the platform group.\n"
    with open(os.path.join(root, name), "w") as f:
        f.write(header.format(name=name) + extra + "\n\ndef f():\n    return 1\n")
