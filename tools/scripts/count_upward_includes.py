#!/usr/bin/env python3
"""Counts cross-folder includes under src/ that point to a higher floor.

Floors, lowest first; folders on one line share a floor. A folder that is not
listed (an old name) is reported so the table can be kept current. Also
lists the files outside graphics/gl/ that include OpenGL's headers (there
should be none: the rest of the program asks graphics).

    tools/scripts/count_upward_includes.py [--list]
"""
import os
import re
import sys

FLOORS = [
    ["foundation"],
    ["value"],
    ["graphics"],
    ["world"],
    ["vm", "code"],
    ["platform"],
    ["sprite"],
    ["room"],
    ["audio", "physics", "skeleton", "net"],
    ["builtins"],
    ["runner"],
    ["game"],
    ["programs"],
]
RANK = {name: i for i, names in enumerate(FLOORS) for name in names}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
GL_INCLUDE = re.compile(r'^\s*#\s*include\s+[<"](graphics/gl/gl_api\.h|GL/[^">]+|EGL/[^">]+)[">]')
GL_FOLDER = "graphics/gl/"
# The offscreen context is made through EGL by the platform; it calls no GL.
GL_ALLOWED = {"platform/offscreen_gl.cpp"}


def floor_of(path, unknown):
    top = path.split("/", 1)[0]
    if top not in RANK:
        unknown.add(top)
        return None
    return RANK[top]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
    root = os.path.normpath(root)
    show = "--list" in sys.argv
    cross = upward = 0
    unknown = set()
    gl_outside = []
    for dirpath, _, files in os.walk(root):
        for name in files:
            if not name.endswith((".cpp", ".h", ".c")):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            own_folder = rel.split("/", 1)[0]
            own = floor_of(rel, unknown)
            with open(full, encoding="utf-8", errors="replace") as f:
                for line in f:
                    g = GL_INCLUDE.match(line)
                    if g and not rel.startswith(GL_FOLDER) and rel not in GL_ALLOWED:
                        gl_outside.append(f"{rel} -> {g.group(1)}")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        continue
                    if target.split("/", 1)[0] == own_folder:
                        continue
                    other = floor_of(target, unknown)
                    if own is None or other is None:
                        continue
                    cross += 1
                    if other > own:
                        upward += 1
                        if show:
                            print(f"{rel} -> {target}")
    print(f"cross-folder includes: {cross}, upward: {upward}")
    if unknown:
        print("folders with no floor: " + ", ".join(sorted(unknown)))
    print(f"OpenGL includes outside {GL_FOLDER}: {len(gl_outside)}")
    for entry in sorted(gl_outside):
        print(f"  {entry}")


if __name__ == "__main__":
    main()
