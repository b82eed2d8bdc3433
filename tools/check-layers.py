#!/usr/bin/env python3
"""Checks that no folder of the system includes a folder above it.

The house, from the top: app, control, device, ui, archive, transfer,
platform (with its backends in platform/*/), res. A file may include its own
folder and the folders below it; an include of a folder above it, or of a
folder outside the house (tests/, tools/, bench/), fails the check.

Two ways of reading the includes:
- from the sources (the default): each #include "folder/x.h" or
  <folder/x.h>, a quoted one resolved beside the including file first (so
  "../control/x.h" counts), named by file and line. An include spelled
  through a macro is not seen here.
- from the compiler (--deps BUILD_DIR): the make-style dependency files a
  build leaves beside its objects (*.o.d, *.obj.d; with Ninja, its
  dependency log), which name every header a source really included,
  however it was spelled. Sources of tests/, tools/ and bench/, headers
  outside the root and files of the build tree are not checked.

usage: check-layers.py [--root DIR] [--deps BUILD_DIR]
Prints one line per climb and a summary; exits 1 when there is any climb,
2 when the root is not the source root or BUILD_DIR holds no dependencies.
"""
import argparse
import functools
import os
import re
import shutil
import subprocess
import sys

HOUSE = ["app", "control", "device", "ui", "archive", "transfer", "platform", "res"]
FLOOR = {folder: floor for floor, folder in enumerate(HOUSE)}

# Climbs that are known and being taken down: (from, to). Each is reported
# as a note while it lasts; remove it here once it is gone. None is left.
ALLOWED = set()

SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DEPFILES = (".o.d", ".obj.d")
THROUGH_DEPS = " (through the compiler's dependencies)"


def climb(folder, target, outside):
    """How an include of folder `target` from `folder` breaks the house, or None."""
    if target in FLOOR:
        if FLOOR[target] >= FLOOR[folder]:
            return None
        return f"{folder}/ includes {target}/, a floor above it"
    if target in outside:
        return f"{folder}/ includes {target}/, outside the house"
    return None


def inside(path, directory):
    """path relative to directory, or None when it is not under it."""
    relative = os.path.relpath(path, directory)
    if relative == os.pardir or relative.startswith(os.pardir + os.sep):
        return None
    return relative


def top_folder(relative):
    """The first folder of a root-relative path; None for a file of the root itself."""
    parts = relative.split(os.sep)
    return parts[0] if len(parts) > 1 else None


# ---- from the sources ----

def source_files(root, folder):
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith(SOURCES):
                yield os.path.join(directory, name)


def included_path(root, path, bracket, name):
    """Root-relative path of what an include names, as a compiler with the root
    on its include path finds it; None when it leaves the root."""
    name = name.strip().replace("\\", "/")
    beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
    # A quoted include is looked for beside its file first; "../x" can mean nothing else.
    if bracket == '"' and (os.path.exists(beside) or name.startswith(("./", "../"))):
        return inside(beside, root)
    return inside(os.path.normpath(os.path.join(root, name)), root)


def includes(root, path):
    """(line number, included root-relative path, include text) of each include."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                target = included_path(root, path, match.group(1), match.group(2))
                if target:
                    yield number, target, line.strip()


def check_sources(root, outside):
    """(climbs, allowed climbs seen): lists of 'file:line: message'."""
    climbs, allowed = [], []
    for folder in HOUSE:
        for path in source_files(root, folder):
            shown = os.path.relpath(path, root)
            for number, target_path, text in includes(root, path):
                target = top_folder(target_path)
                why = climb(folder, target, outside)
                if why:
                    message = f"{shown}:{number}: {why}: {text}"
                    (allowed if (folder, target) in ALLOWED else climbs).append(message)
    return climbs, allowed


# ---- from the compiler ----

def make_words(text):
    """The logical lines of a make-style dependency list, each a list of words:
    continuations joined, escaped spaces and '#' kept, $$ read as $, comments dropped."""
    lines, words, word = [], [], []
    i = 0
    while i < len(text):
        c, nxt = text[i], text[i + 1:i + 2]
        if c == "\\" and nxt in ("\n", "\r"):
            i += 3 if text[i + 1:i + 3] == "\r\n" else 2
            c = " "  # a continuation is a break between words
        elif c == "\\" and nxt in (" ", "#"):
            word.append(nxt)
            i += 2
            continue
        elif c == "$" and nxt == "$":
            word.append("$")
            i += 2
            continue
        elif c == "#":
            while i < len(text) and text[i] != "\n":
                i += 1
            continue
        else:
            i += 1
        if c in " \t\r\n":
            if word:
                words.append("".join(word))
                word = []
            if c == "\n" and words:
                lines.append(words)
                words = []
        else:
            word.append(c)
    if word:
        words.append("".join(word))
    if words:
        lines.append(words)
    return lines


def prerequisites(text):
    """The prerequisites of the rules of a dependency list, in order: the
    object's source first, then its headers. Rules without any (the empty
    rules of -MP) add nothing."""
    found = []
    for words in make_words(text):
        # The targets end at the first word ending in ':' ("C:/x" does not).
        ends = [n for n, word in enumerate(words) if word.endswith(":")]
        if ends:
            found += words[ends[0] + 1:]
    return found


def depfile_objects(build):
    """(where relative paths start, [source, headers...]) of each dependency file under build."""
    for directory, subdirs, names in os.walk(build):
        subdirs.sort()
        for name in sorted(names):
            if name.endswith(DEPFILES):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="surrogateescape") as f:
                    yield directory, prerequisites(f.read())


def ninja_objects(build):
    """The same from Ninja's dependency log, for a Ninja build deletes the
    dependency files once it has read them; nothing where there is no log."""
    ninja = shutil.which("ninja")
    if not ninja or not os.path.exists(os.path.join(build, ".ninja_deps")):
        return
    done = subprocess.run([ninja, "-C", build, "-t", "deps"], capture_output=True, text=True)
    deps = None
    for line in done.stdout.splitlines():
        if line[:1].isspace() and deps is not None:
            if line.strip():
                deps.append(line.strip())
        elif ": #deps" in line:
            if deps:
                yield build, deps
            deps = []
    if deps:
        yield build, deps


# The objects of a build share most of their headers: each is looked up once.
real = functools.lru_cache(maxsize=None)(os.path.realpath)


def resolve(path, start, build):
    """The real path of a dependency: a relative one from the object's folder or
    the nearest folder above it, up to the build dir, where it exists (a
    compiler runs in one of them), else from the build dir."""
    if os.path.isabs(path):
        return real(path)
    base = start
    while True:
        candidate = os.path.join(base, path)
        if os.path.exists(candidate):
            return os.path.realpath(candidate)
        if inside(base, build) in (None, os.curdir) or os.path.dirname(base) == base:
            return os.path.realpath(os.path.join(build, path))
        base = os.path.dirname(base)


def house_source(root, build, paths):
    """(root-relative source, its folder) of an object the check reads, or None."""
    if not paths or not os.path.exists(paths[0]) or inside(paths[0], build) is not None:
        return None  # a stale object, or a source the build made
    source = inside(paths[0], root)
    folder = source and top_folder(source)
    # Outside the root, or a test's, tool's or bench's source.
    return (source, folder) if folder in FLOOR else None


def header_climbs(root, build, source, folder, headers):
    """(header's folder, message) of each header of the house's source that climbs."""
    for header in headers:
        relative = inside(header, root)
        if relative is None or inside(header, build) is not None:
            continue
        target = top_folder(relative) or os.curdir
        why = climb(folder, target, {target} - set(FLOOR))
        if why:
            yield target, f"{source}: {why}: {relative}{THROUGH_DEPS}"


def check_deps(root, build):
    """(climbs, allowed climbs seen, objects read, objects checked), or None
    when build holds no dependencies."""
    objects = list(depfile_objects(build)) or list(ninja_objects(build))
    if not objects:
        return None
    climbs, allowed, checked = set(), set(), 0
    for start, deps in objects:
        paths = [resolve(path, start, build) for path in deps]
        found = house_source(root, build, paths)
        if not found:
            continue
        checked += 1
        for target, message in header_climbs(root, build, *found, paths[1:]):
            (allowed if (found[1], target) in ALLOWED else climbs).add(message)
    return sorted(climbs), sorted(allowed), len(objects), checked


# ---- the command ----

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--deps", metavar="BUILD_DIR",
                        help="read what the compiler included, from the dependency files of this build tree")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    missing = [folder for folder in HOUSE if not os.path.isdir(os.path.join(root, folder))]
    if missing:
        print(f"{root}: no folder {', '.join(missing)}: not the source root?")
        return 2
    if args.deps:
        build = os.path.realpath(args.deps)
        result = check_deps(root, build) if os.path.isdir(build) else None
        if result is None:
            print(f"{build}: no dependency file (*{', *'.join(DEPFILES)}) nor Ninja dependency log: "
                  "not a build tree, or not built yet?")
            return 2
        climbs, allowed, objects, checked = result
        where = (f" in the dependencies of {objects} object(s) of {build},"
                 f" {checked} of them of the house's sources")
    else:
        outside = {name for name in os.listdir(root)
                   if name not in FLOOR and os.path.isdir(os.path.join(root, name))}
        climbs, allowed = check_sources(root, outside)
        where = ""
    for message in allowed:
        print(f"note (allowed while it is being removed): {message}")
    for message in climbs:
        print(message)
    print(f"house order: {' > '.join(HOUSE)}; {len(climbs)} climb(s){where}")
    return 1 if climbs else 0


if __name__ == "__main__":
    sys.exit(main())
