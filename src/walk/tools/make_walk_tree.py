#!/usr/bin/env python3
"""Builds a tree for timing walks: 100,000 files in 10,000 leaf directories
(plus 110 directories above them), with a .gitignore in every tenth
directory.

    make_walk_tree.py TREE
    hyperfine -w 3 "find TREE -name '*.py'" "walk_select TREE"
"""
import os
import sys

GITIGNORE = "*.pyc\ngen_*.py\n/build/\n!keep_*.py\n"
FILES = ["mod_%d.py" % i for i in range(6)] + ["gen_x.py", "cache.pyc", "data.txt", "README.md"]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_walk_tree.py TREE")
    top = sys.argv[1]
    dirs = 0
    for a in range(10):
        for b in range(10):
            for c in range(100):
                leaf = os.path.join(top, "a%d" % a, "b%d" % b, "c%d" % c)
                os.makedirs(leaf)
                for name in FILES:
                    with open(os.path.join(leaf, name), "w") as f:
                        f.write("x = 1\n")
    for root, subdirs, _ in os.walk(top):
        dirs += 1
        if dirs % 10 == 0:
            with open(os.path.join(root, ".gitignore"), "w") as f:
                f.write(GITIGNORE)
    print("%d directories" % dirs)


if __name__ == "__main__":
    main()
