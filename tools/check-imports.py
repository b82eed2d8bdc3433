#!/usr/bin/env python3
"""Checks that Windows executables import only what Windows 5.1 SP3 has.

Lists each executable's import table with objdump -p and compares every
imported function with tools/windows-5.1-imports.txt, which names the
functions of each DLL that the system of Windows 5.1 SP3 exports (the file
says where that comes from). A function not on the list fails the check: a new
import is added to the list on purpose, after checking the documentation, or
called through GetProcAddress. The image must also declare an operating-system
and subsystem version of at most 5.1, or the loader of Windows 5.1 refuses it.

usage: check-imports.py [--objdump PROGRAM] [--allowlist FILE] EXE...
Prints one line per executable and ends with 'N passed, M failed'.
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ALLOWLIST = os.path.join(HERE, "windows-5.1-imports.txt")
MAX_VERSION = (5, 1)


def read_allowlist(path):
    """{dll (lower case): set of function names} from '[dll]' sections."""
    allowed = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            section = re.fullmatch(r"\[([^\]]+)\]", line)
            if section:
                current = allowed.setdefault(section.group(1).lower(), set())
            elif current is None or " " in line:
                sys.exit(f"{path}:{number}: expected '[dll]' or one function name: {line}")
            else:
                current.add(line)
    return allowed


def parse_objdump(text):
    """(imports as [(dll, name)], header fields) from objdump -p output."""
    imports = []
    fields = {}
    dll = None
    for line in text.splitlines():
        field = re.match(r"^(Major|Minor)(OSystem|Subsystem)Version\s+(\d+)", line)
        if field:
            fields[field.group(1) + field.group(2)] = int(field.group(3))
            continue
        name = re.match(r"^\s*DLL Name:\s*(\S+)", line)
        if name:
            dll = name.group(1)
            continue
        if dll is None:
            continue
        if not line.strip():
            continue
        # "\t<vma>\t <hint>  <name>" under a DLL; an import by ordinal has
        # "<ordinal>  <none>" instead (objdump prints no name).
        entry = re.match(r"^\s+[0-9a-fA-F]+\s+(\d+)\s+(\S+)(\s+<none>)?\s*$", line)
        if entry:
            if entry.group(2) == "<none>" or entry.group(3):
                # Never on the list: an ordinal differs between releases.
                imports.append((dll, "ordinal " + entry.group(1)))
            else:
                imports.append((dll, entry.group(2)))
        elif not line[0].isspace():
            dll = None  # the import tables have ended
    return imports, fields


def check(executable, objdump, allowed):
    """A list of faults; empty when the executable passes."""
    try:
        text = subprocess.run([objdump, "-p", executable], check=True, capture_output=True,
                              text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        return [f"objdump failed: {error}"]
    imports, fields = parse_objdump(text)
    faults = []
    if not imports:
        faults.append("no import table found")
    for kind in ("OSystem", "Subsystem"):
        version = (fields.get("Major" + kind, 99), fields.get("Minor" + kind, 99))
        if version > MAX_VERSION:
            faults.append(f"{kind} version {version[0]}.{version[1]} is newer than 5.1")
    for dll, name in imports:
        if name not in allowed.get(dll.lower(), ()):
            faults.append(f"{dll}!{name} is not on the list of functions Windows 5.1 SP3 has")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--allowlist", default=DEFAULT_ALLOWLIST)
    parser.add_argument("executables", nargs="+")
    args = parser.parse_args()
    allowed = read_allowlist(args.allowlist)
    passed = failed = 0
    for executable in args.executables:
        faults = check(executable, args.objdump, allowed)
        if faults:
            failed += 1
            print(f"FAIL {executable}")
            for fault in faults:
                print(f"  {fault}")
        else:
            passed += 1
            print(f"ok   {executable}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
