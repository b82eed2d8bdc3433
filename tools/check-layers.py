#!/usr/bin/env python3
"""Checks that no folder of the system includes a folder above it.

The house, from the top: app, control, device, ui, archive, transfer,
platform (with its backends in platform/*/), res. A file may include its own
folder and the folders below it; an include of a folder above it, or of a
folder outside the house (tests/, tools/, bench/), fails the check with the
file and line. Only quoted includes that name a folder are read:
#include "ui/main_dialog.h".

usage: check-layers.py [--root DIR]
Prints one line per climb and exits 1 when there is any.
"""
import argparse
import os
import re
import sys

HOUSE = ["app", "control", "device", "ui", "archive", "transfer", "platform", "res"]
FLOOR = {folder: floor for floor, folder in enumerate(HOUSE)}

# Climbs that are known and being taken down: (from, to). Each is reported
# as a note while it lasts; remove it here once it is gone. None is left.
ALLOWED = set()

SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')


def source_files(root, folder):
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith(SOURCES):
                yield os.path.join(directory, name)


def includes(path):
    """(line number, included folder, include text) of each quoted include."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), line.strip()


def check(root, outside):
    """(climbs, allowed climbs seen): lists of 'file:line: message'."""
    climbs, allowed = [], []
    for folder in HOUSE:
        for path in source_files(root, folder):
            shown = os.path.relpath(path, root)
            for number, target, text in includes(path):
                if target in FLOOR:
                    if FLOOR[target] >= FLOOR[folder]:
                        continue
                    message = f"{shown}:{number}: {folder}/ includes {target}/, a floor above it: {text}"
                elif target in outside:
                    message = f"{shown}:{number}: {folder}/ includes {target}/, outside the house: {text}"
                else:
                    continue
                (allowed if (folder, target) in ALLOWED else climbs).append(message)
    return climbs, allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.normpath(args.root)
    outside = {name for name in os.listdir(root)
               if name not in FLOOR and os.path.isdir(os.path.join(root, name))}
    missing = [folder for folder in HOUSE if not os.path.isdir(os.path.join(root, folder))]
    if missing:
        print(f"{root}: no folder {', '.join(missing)}: not the source root?")
        return 2
    climbs, allowed = check(root, outside)
    for message in allowed:
        print(f"note (allowed while it is being removed): {message}")
    for message in climbs:
        print(message)
    print(f"house order: {' > '.join(HOUSE)}; {len(climbs)} climb(s)")
    return 1 if climbs else 0


if __name__ == "__main__":
    sys.exit(main())
