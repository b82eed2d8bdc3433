#!/usr/bin/env python3
"""The import check of the Windows programs (tools/check-imports.py) on
import tables as objdump -p prints them, through a stand-in objdump."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "check-imports.py")

ALLOWLIST = """# a test list
[kernel32.dll]
CloseHandle
GetTickCount
[user32.dll]
MessageBoxW
"""


def objdump_text(versions=(5, 1, 5, 1), imports=(("KERNEL32.dll", ["CloseHandle"]),)):
    """What objdump -p prints for a program, cut to the parts the check reads."""
    lines = ["", "Brellow.exe:     file format pei-i386", "",
             f"MajorOSystemVersion\t{versions[0]}", f"MinorOSystemVersion\t{versions[1]}",
             "MajorImageVersion\t0", f"MajorSubsystemVersion\t{versions[2]}",
             f"MinorSubsystemVersion\t{versions[3]}", "",
             "The Import Tables (interpreted .idata section contents)",
             " vma:            Hint    Time      Forward  DLL       First",
             "                 Table   Stamp     Chain    Name      Thunk"]
    for number, (dll, names) in enumerate(imports):
        lines += [f" 0514{number:04x}\t051460c8 00000000 00000000 051472f8 051463fc", "",
                  f"\tDLL Name: {dll}", "\tvma:  Hint/Ord Member-Name Bound-To"]
        for hint, name in enumerate(names):
            lines.append(f"\t5146{hint:03x}\t {hint:4d}  {name}")
        lines.append("")
    lines += [" 051460b4\t00000000 00000000 00000000 00000000 00000000", "",
              "PE File Base Relocations (interpreted .reloc section contents)", "",
              "Virtual Address: 00001000 Chunk size 240 (0xf0) Number of fixups 116",
              "\treloc    0 offset   18 [1018] HIGHLOW"]
    return "\n".join(lines) + "\n"


class CheckImports(unittest.TestCase):
    def run_check(self, text):
        with tempfile.TemporaryDirectory() as work:
            listing = os.path.join(work, "listing.txt")
            with open(listing, "w") as f:
                f.write(text)
            objdump = os.path.join(work, "objdump")
            with open(objdump, "w") as f:
                f.write(f"#!/bin/sh\ncat '{listing}'\n")
            os.chmod(objdump, stat.S_IRWXU)
            allowlist = os.path.join(work, "allow.txt")
            with open(allowlist, "w") as f:
                f.write(ALLOWLIST)
            done = subprocess.run([sys.executable, TOOL, "--objdump", objdump, "--allowlist",
                                   allowlist, "Brellow.exe"], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_cases(self):
        cases = [
            # name, objdump text, faults the output must name (none: it passes)
            ("listed imports of 5.1", objdump_text(imports=(
                ("KERNEL32.dll", ["CloseHandle", "GetTickCount"]), ("USER32.dll", ["MessageBoxW"]))),
             []),
            ("a DLL's name in another case", objdump_text(imports=(("kernel32.DLL", ["CloseHandle"]),)),
             []),
            ("a function Windows 5.1 lacks", objdump_text(imports=(
                ("KERNEL32.dll", ["CloseHandle", "GetTickCount64"]),)),
             ["KERNEL32.dll!GetTickCount64"]),
            ("a function listed for another DLL", objdump_text(imports=(
                ("KERNEL32.dll", ["MessageBoxW"]),)),
             ["KERNEL32.dll!MessageBoxW"]),
            ("a DLL not on the list", objdump_text(imports=(
                ("KERNEL32.dll", ["CloseHandle"]), ("WS2_32.dll", ["connect"]))),
             ["WS2_32.dll!connect"]),
            ("an import by ordinal", objdump_text(imports=(("USER32.dll", ["<none>"]),)),
             ["USER32.dll!ordinal 0"]),
            ("a subsystem version of 6.0", objdump_text(versions=(5, 1, 6, 0)),
             ["Subsystem version 6.0"]),
            ("an operating-system version of 5.2", objdump_text(versions=(5, 2, 5, 1)),
             ["OSystem version 5.2"]),
            ("no import table", objdump_text(imports=()), ["no import table"]),
        ]
        for name, text, faults in cases:
            with self.subTest(name):
                status, output = self.run_check(text)
                self.assertEqual(status, 1 if faults else 0, output)
                for fault in faults:
                    self.assertIn(fault, output)
                self.assertIn("0 passed, 1 failed" if faults else "1 passed, 0 failed", output)


if __name__ == "__main__":
    unittest.main()
