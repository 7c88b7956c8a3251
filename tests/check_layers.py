#!/usr/bin/env python3
"""Checks the layering of src/: no folder includes a higher one, the
web-process extension sees only src/common, and the courseware server only
itself."""
import os, re, sys
ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RANK = {"common": 0, "util": 1, "http": 2, "client": 3, "engine": 4, "shell": 5}
ALLOWED = {"helper": {"common", "helper"}, "coursehost": {"coursehost"}}
bad = []
for folder in os.listdir(os.path.join(ROOT, "src")):
    base = os.path.join(ROOT, "src", folder)
    for directory, _, files in os.walk(base):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = re.match(r'\s*#\s*include\s+"([^/"]+)/', line)
                    if not m:
                        continue
                    target = m.group(1)
                    if folder in ALLOWED:
                        ok = target in ALLOWED[folder]
                    else:
                        ok = target in RANK and RANK[target] <= RANK.get(folder, -1)
                    if not ok:
                        bad.append("%s:%d includes %s" % (os.path.relpath(path, ROOT), n, target))
print("\n".join(bad) or "layering holds")
sys.exit(1 if bad else 0)
