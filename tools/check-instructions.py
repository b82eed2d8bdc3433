#!/usr/bin/env python3
"""Checks i686 Windows executables for instructions a P5-class processor lacks.

Windows 5.1 SP3 runs on every Pentium-class processor (P5, and the P5-class
industrial boards such as Vortex86), so the i686 programs are compiled for
i586 (cmake/mingw-i686.cmake). This check disassembles each executable (or
object file) with objdump -d and fails on any instruction such a processor
lacks:

- P6 (Pentium Pro and later): CMOVcc, FCMOVcc, FCOMI, FCOMIP, FUCOMI, FUCOMIP,
  the long NOP (0F 1F: nopw/nopl with an operand), RDPMC, SYSENTER, SYSEXIT,
  FXSAVE, FXRSTOR;
- MMX and 3DNow! (an MMX register, EMMS, FEMMS, PREFETCH/PREFETCHW);
- SSE and later (an XMM or YMM register, LDMXCSR, STMXCSR, the fences,
  PREFETCHNTA/T0/T1/T2, MOVNTI, MOVNTQ, MASKMOVQ, CLFLUSH and the other
  non-XMM SSE instructions).

UD2 is not flagged: it exists to fault, and on a P5 it faults as well.

With --map (the linker's map of the executable, -Wl,-Map) each instruction is
put down to the object or library member it was linked from, which also works
on a stripped release program. With --prebuilt LIST as well, instructions from
the static libraries that LIST names (the toolchain's prebuilt run-time
libraries, which this project does not build) are reported, per library, but
do not fail the check; every other one does, ours above all.

usage: check-instructions.py [--objdump PROGRAM] [--show N]
                             [--map MAP [--prebuilt LIST]] FILE...
Prints one line per file (with the count of each instruction found and the
first places, by function where the file has symbols) and ends with
'N passed, M failed'. One --map is read for each FILE, in order.
"""
import argparse
import bisect
import collections
import os
import re
import subprocess
import sys

DEFAULT_PREBUILT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "p6-prebuilt-libraries.txt")

# Mnemonics (as objdump prints them in AT&T syntax, without operand-size
# suffix variants listed separately) that a P5 without MMX does not have.
P6 = re.compile(r"^(cmov[a-z]+|fcmov[a-z]+|fcomip?|fucomip?|rdpmc|sysenter|sysexit|fxsave|fxrstor)[lqw]?$")
SSE_MNEMONICS = re.compile(
    r"^(ldmxcsr|stmxcsr|sfence|lfence|mfence|prefetchnta|prefetcht[012]|prefetchw?|movnti[lq]?|"
    r"movntq|maskmovq|pshufw|pextrw|pinsrw|pmovmskb|pminub|pmaxub|pminsw|pmaxsw|pavg[bw]|"
    r"psadbw|pmulhuw|clflush|emms|femms|pf[a-z0-9]+|pi2f[dw]|pswapd)$")
MMX_OR_SSE_REGISTER = re.compile(r"%(x|y|z)?mm\d+")
# Prefixes objdump prints before the mnemonic on the same line.
PREFIXES = {"lock", "rep", "repz", "repe", "repnz", "repne", "data16", "data32", "addr16",
            "addr32", "cs", "ds", "es", "fs", "gs", "ss", "notrack", "bnd"}

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t(.*)$")
SYMBOL = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")


def forbidden(text):
    """The reason an instruction (objdump's text after the bytes) is refused, or None."""
    words = text.split("#", 1)[0].split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    if not words:
        return None
    mnemonic = words[0]
    operands = " ".join(words[1:])
    if P6.match(mnemonic):
        return mnemonic.rstrip("lqw") if mnemonic.startswith(("fxsave", "fxrstor")) else mnemonic
    # The one-byte NOP (90) is P5's; the long NOP 0F 1F takes an operand.
    if mnemonic in ("nop", "nopw", "nopl") and operands:
        return "long nop (0F 1F)"
    if SSE_MNEMONICS.match(mnemonic):
        return mnemonic
    register = MMX_OR_SSE_REGISTER.search(operands)
    if register:
        return "MMX register" if register.group(0).startswith("%mm") else "SSE register"
    return None


def scan(listing):
    """{reason: [(address, function), ...]} from objdump -d -w output."""
    found = collections.defaultdict(list)
    function = "?"
    for line in listing.splitlines():
        symbol = SYMBOL.match(line)
        if symbol:
            function = symbol.group(1)
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction:
            continue
        reason = forbidden(instruction.group(2))
        if reason:
            found[reason].append((instruction.group(1), function))
    return found


# An input section in the memory map of ld's -Map output: its name, then (on
# the same line or, for a long name, the next) its address, size and file.
MAP_SECTION = re.compile(r"^ (\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*))?$")
MAP_PLACE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def read_map(path):
    """Sorted [(start, end, input, is_code)] of every input section the linker
    placed, from its map. MinGW's linker script puts data such as
    .gcc_except_table into the .text output section too, where objdump -d reads
    it as instructions: only input sections named .text* hold code."""
    spans = []
    pending = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                break
        for line in f:
            section = MAP_SECTION.match(line)
            if section and section.group(1).startswith("."):
                if section.group(2) is None:
                    pending = section.group(1)
                    continue
                name = section.group(1)
                start, size, source = section.group(2, 3, 4)
            elif pending and MAP_PLACE.match(line):
                name = pending
                start, size, source = MAP_PLACE.match(line).groups()
            else:
                pending = None
                continue
            pending = None
            if int(size, 16) and int(start, 16):
                spans.append((int(start, 16), int(start, 16) + int(size, 16), source.strip(),
                              name.startswith(".text")))
    spans.sort()
    return spans


def library_of(source):
    """'libstdc++.a' for '/usr/lib/.../libstdc++.a(locale-inst.o)', else the file's name."""
    return os.path.basename(source.split("(", 1)[0])


def read_prebuilt(path):
    """The library names (one a line, '#' comments) whose instructions are only reported."""
    names = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def describe(places, show):
    functions = collections.Counter(function for _, function in places)
    where = ", ".join(f"{name} ({count})" if count > 1 else name
                      for name, count in functions.most_common(show))
    more = len(functions) - show
    if more > 0:
        where += f" and {more} more"
    return where


def check(path, objdump, show=5, map_path=None, prebuilt=frozenset(), notes=None):
    """A list of faults; empty when the file passes. What the prebuilt libraries
    hold goes to NOTES (a list), when given."""
    try:
        listing = subprocess.run([objdump, "-d", "-w", path], check=True, capture_output=True,
                                 text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        return [f"objdump failed: {error}"]
    if not any(INSTRUCTION.match(line) for line in listing.splitlines()):
        return ["objdump printed no instruction"]
    found = scan(listing)
    if map_path is not None:
        spans = read_map(map_path)
        if not spans:
            return [f"{map_path}: no code in the linker's map"]
        starts = [span[0] for span in spans]
        tolerated = collections.defaultdict(collections.Counter)
        kept = collections.defaultdict(list)
        for reason, places in found.items():
            for address, function in places:
                index = bisect.bisect_right(starts, int(address, 16)) - 1
                inside = index >= 0 and int(address, 16) < spans[index][1]
                if inside and not spans[index][3]:
                    continue  # data that objdump read as code
                source = spans[index][2] if inside else "an address outside the map"
                if inside and library_of(source) in prebuilt:
                    tolerated[library_of(source)][reason] += 1
                else:
                    kept[reason].append((address, f"{function} [{source}]"))
        if notes is not None:
            for library in sorted(tolerated):
                counts = tolerated[library]
                notes.append(f"prebuilt {library}: {sum(counts.values())} "
                             f"({', '.join(f'{n} x {r}' for r, n in counts.most_common())})")
        found = kept
    faults = []
    for reason in sorted(found, key=lambda r: (-len(found[r]), r)):
        places = found[reason]
        faults.append(f"{len(places)} x {reason} (first at 0x{places[0][0]}): {describe(places, show)}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--show", type=int, default=5,
                        help="how many functions to name for each instruction")
    parser.add_argument("--map", action="append", default=[],
                        help="the linker's map of each FILE, in order")
    parser.add_argument("--prebuilt", help="the prebuilt libraries whose instructions are only reported")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.map and len(args.map) != len(args.files):
        parser.error("one --map for each file")
    if args.prebuilt and not args.map:
        parser.error("--prebuilt needs --map")
    prebuilt = read_prebuilt(args.prebuilt) if args.prebuilt else frozenset()
    passed = failed = 0
    for number, path in enumerate(args.files):
        notes = []
        faults = check(path, args.objdump, args.show, args.map[number] if args.map else None,
                       prebuilt, notes)
        if faults:
            failed += 1
            print(f"FAIL {path}: instructions a P5-class processor lacks")
            for fault in faults:
                print(f"  {fault}")
        else:
            passed += 1
            print(f"ok   {path}" + (": nothing of ours a P5-class processor lacks" if notes else ""))
        for note in notes:
            print(f"  {note}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
