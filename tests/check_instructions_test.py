#!/usr/bin/env python3
"""The instruction check of the i686 programs (tools/check-instructions.py) on
objects the cross compiler makes: code built for a P6 (pentiumpro) has a CMOV
and an FCOMI that the check finds; the same code built for i586 passes.

usage: check_instructions_test.py --cc i686-w64-mingw32-gcc --objdump i686-w64-mingw32-objdump
"""
import argparse
import os
import runpy
import subprocess
import sys
import tempfile
import types
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                    "check-instructions.py")

# A branch-free choice (CMOV on a P6) and a floating-point comparison (FCOMI).
SOURCE = """
int pick(int a, int b, int c) { return a < b ? c : a; }
int less(long double x, long double y) { return x < y; }
"""

ARGS = None


class CheckInstructions(unittest.TestCase):
    def compile_and_check(self, march):
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "pick.c")
            with open(source, "w") as f:
                f.write(SOURCE)
            obj = os.path.join(work, f"pick-{march}.o")
            subprocess.run([ARGS.cc, f"-march={march}", "-O2", "-c", source, "-o", obj], check=True)
            return subprocess.run([sys.executable, TOOL, "--objdump", ARGS.objdump, obj],
                                  capture_output=True, text=True)

    def test_p6_code_fails(self):
        result = self.compile_and_check("pentiumpro")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("x cmov", result.stdout)
        self.assertIn("x fcomi", result.stdout)
        self.assertIn("_pick", result.stdout)
        self.assertIn("0 passed, 1 failed", result.stdout)

    def test_p5_code_passes(self):
        result = self.compile_and_check("i586")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("1 passed, 0 failed", result.stdout)

    def test_map_names_the_library(self):
        """A program of i586 code linking a P6 library: with the linker's map the
        check names that library, and passes when the library is listed as
        prebuilt, reporting what it brings."""
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "pick.c"), "w") as f:
                f.write(SOURCE)
            with open(os.path.join(work, "main.c"), "w") as f:
                f.write("int pick(int, int, int);\n"
                        "int main(int argc, char** argv) { return pick(argc, 2, 3); }\n")
            p6 = os.path.join(work, "pick.o")
            subprocess.run([ARGS.cc, "-march=pentiumpro", "-O2", "-c", os.path.join(work, "pick.c"),
                            "-o", p6], check=True)
            library = os.path.join(work, "libp6.a")
            subprocess.run([ARGS.cc.replace("gcc", "gcc-ar") if "gcc" in os.path.basename(ARGS.cc)
                            else "ar", "rcs", library, p6], check=True)
            program = os.path.join(work, "main.exe")
            subprocess.run([ARGS.cc, "-march=i586", "-O2", os.path.join(work, "main.c"), library,
                            "-o", program, f"-Wl,-Map={program}.map"], check=True)
            listed = os.path.join(work, "prebuilt.txt")
            with open(listed, "w") as f:
                f.write("# the test's prebuilt list\nlibp6.a  # ours, for the test\n"
                        + "".join(f"{name}\n" for name in
                                  ("libgcc.a", "libgcc_eh.a", "libmingwex.a", "libmingw32.a",
                                   "libmsvcrt.a", "crt2.o", "libpthread.a", "libwinpthread.a")))
            base = [sys.executable, TOOL, "--objdump", ARGS.objdump, "--map", program + ".map"]
            strict = subprocess.run(base + [program], capture_output=True, text=True)
            self.assertEqual(strict.returncode, 1, strict.stdout)
            self.assertIn("libp6.a(pick.o)", strict.stdout)
            tolerant = subprocess.run(base + ["--prebuilt", listed, program], capture_output=True,
                                      text=True)
            self.assertEqual(tolerant.returncode, 0, tolerant.stdout)
            self.assertRegex(tolerant.stdout, r"prebuilt libp6\.a: \d+ \(.*cmov")

    def test_each_kind(self):
        module = types.SimpleNamespace(**runpy.run_path(TOOL, run_name="check_instructions"))
        refused = {
            "cmovne %ecx,%eax": "cmovne",
            "fcmovnbe %st(1),%st": "fcmovnbe",
            "fucomip %st(1),%st": "fucomip",
            "fcomi  %st(1),%st": "fcomi",
            "nopw   0x0(%eax,%eax,1)": "long nop (0F 1F)",
            "nopl   0x0(%eax)": "long nop (0F 1F)",
            "movd   %eax,%mm0": "MMX register",
            "movaps %xmm0,(%esp)": "SSE register",
            "lock cmovb %eax,%edx": "cmovb",
            "prefetchnta (%eax)": "prefetchnta",
            "emms": "emms",
            "fxsave (%eax)": "fxsave",
        }
        for text, reason in refused.items():
            self.assertEqual(module.forbidden(text), reason, text)
        for text in ("nop", "cmpxchg8b (%esi)", "rdtsc", "cpuid", "fcomp  %st(1)", "fucompp",
                     "movl   $0x0,0x4(%esp)", "call   4012a0 <_cmov_helper>", "ud2",
                     "xchg   %ax,%ax", "lea    0x0(%esi,%eiz,1),%esi"):
            self.assertIsNone(module.forbidden(text), text)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cc", required=True)
    parser.add_argument("--objdump", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
