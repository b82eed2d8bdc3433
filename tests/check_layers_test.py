#!/usr/bin/env python3
"""The layer check (tools/check-layers.py) on small source trees made for it:
the climbs it must name by file and line, and the includes it must let by;
then on dependency files made up for such trees, and on those a real
compiler (and Ninja, where there is one) writes."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "check-layers.py")
HOUSE = ["app", "control", "device", "ui", "archive", "transfer", "platform", "res"]
CLIMB = "{} includes {}, a floor above it: {} (through the compiler's dependencies)"


def run_tool(*args):
    done = subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)
    return done.returncode, done.stdout


def make_tree(root, files):
    """The house's folders, tests/ and tools/, and the given {path: text} files."""
    for folder in HOUSE + ["tests", "tools"]:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    write_files(root, files)


def write_files(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run_check(files):
    """Exit code and output of the check on a tree of the house's folders
    plus the given {path: text} files."""
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        return run_tool("--root", root)


def escaped(path):
    """A path as a dependency file spells it."""
    return path.replace(" ", "\\ ")


def run_deps(files, depfiles):
    """Exit code and output of the check on the dependency files {path under
    the build dir: text} of a build dir inside a tree made of files, whose
    path has a space; {root} and {build} in a text are those, escaped, and
    {link} is a link in the build dir to the root."""
    with tempfile.TemporaryDirectory(prefix="layers tree ") as root:
        build = os.path.join(root, "build", "t")
        make_tree(root, files)
        link = os.path.join(build, "source")
        write_files(build, {path: text.format(root=escaped(root), build=escaped(build), link=escaped(link))
                            for path, text in depfiles.items()})
        os.makedirs(build, exist_ok=True)
        os.symlink(root, link)
        return run_tool("--root", root, "--deps", build)


class CheckLayers(unittest.TestCase):
    def test_climbs_fail_with_file_and_line(self):
        cases = [
            ("ui/main_dialog.cpp", '#include "app/startup.h"', "ui/ includes app/"),
            ("res/dialog_templates.h", '#include "platform/win32_types.h"', "res/ includes platform/"),
            ("platform/qt/qt_window.cpp", '#include "ui/main_dialog.h"', "platform/ includes ui/"),
            ("platform/dialog.h", '#include "transfer/state.h"', "platform/ includes transfer/"),
            ("archive/zip_reader.cpp", '#  include "device/drive_list.h"', "archive/ includes device/"),
            ("control/operation.cpp", '#include "tests/worker_gate.h"', "outside the house"),
            # However the include is spelled.
            ("transfer/raw_recovery.cpp", "#include <control/operation.h>", "transfer/ includes control/"),
            ("transfer/raw_recovery.cpp", '#include "../control/operation.h"', "transfer/ includes control/"),
            ("platform/qt/qt_window.cpp", '#include "../../ui/main_dialog.h"', "platform/ includes ui/"),
            ("transfer/state.cpp", '#include "transfer/../control/operation.h"', "transfer/ includes control/"),
            ("archive/zip_reader.cpp", "#include <tests/worker_gate.h>", "outside the house"),
        ]
        for path, include, message in cases:
            with self.subTest(path=path, include=include):
                code, out = run_check({path: f"// a file\n\n{include}\n"})
                self.assertEqual(code, 1, out)
                self.assertIn(f"{path}:3: ", out)
                self.assertIn(message, out)

    def test_own_floor_and_floors_below_pass(self):
        code, out = run_check({
            "app/cli.cpp": '#include "app/cli.h"\n#include "control/operation.h"\n#include "res/resource_ids.h"\n',
            "device/drive_list.cpp": '#include "ui/main_dialog.h"\n#include "transfer/state.h"\n',
            "platform/linux/console.cpp": '#include "platform/console.h"\n#include "res/string_table.h"\n',
            "res/string_table.cpp": '#include "res/string_table.h"\n#include <cstdint>\n#include "local.h"\n',
            "control/job.cpp": '#include "../transfer/state.h"\n#include <platform/storage.h>\n'
                               '#include "../../beyond_the_root.h"\n',
            # A quoted include is found beside its file first: this ui/ is platform's own.
            "platform/qt/qt_window.cpp": '#include "ui/panel.h"\n',
            "platform/qt/ui/panel.h": "#pragma once\n",
        })
        self.assertEqual(code, 0, out)
        self.assertIn("0 climb(s)", out)

    def test_a_worker_step_may_not_climb_to_the_devices(self):
        code, out = run_check({"transfer/backup_steps.cpp": '#include "device/volume_control.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("transfer/backup_steps.cpp:1: transfer/ includes device/", out)
        code, out = run_check({"transfer/state.cpp": '#include "control/operation.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("transfer/state.cpp:1: transfer/ includes control/", out)

    def test_every_climb_is_named(self):
        code, out = run_check({
            "ui/a.cpp": '#include "ui/a.h"\n#include "control/x.h"\n',
            "res/b.h": '#pragma once\n#include "app/y.h"\n',
        })
        self.assertEqual(code, 1, out)
        self.assertIn("ui/a.cpp:2:", out)
        self.assertIn("res/b.h:2:", out)
        self.assertIn("2 climb(s)", out)

    def test_a_tree_without_the_house_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run([sys.executable, TOOL, "--root", root], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2, done.stdout)


class CheckLayersDeps(unittest.TestCase):
    """--deps: the dependency files a build leaves beside its objects."""

    def test_climbs_and_what_is_let_by(self):
        legal = {"transfer/a.cpp": "", "control/operation.h": "", "tests/gate.h": ""}
        climb = CLIMB.format("transfer/a.cpp: transfer/", "control/", "control/operation.h")
        cases = [
            # (what it shows, files, dependency files, exit code, expected line)
            ("an angle include, as the compiler found it", legal,
             {"a.o.d": "a.o: {root}/transfer/a.cpp {root}/transfer/state.h {root}/control/operation.h\n"},
             1, climb),
            ("a ../ include: the path is collapsed", legal,
             {"a.o.d": "a.o: {root}/transfer/a.cpp {root}/transfer/../control/operation.h\n"}, 1, climb),
            ("paths relative to the folder the compiler ran in, above the object's", legal,
             {"transfer/CMakeFiles/t.dir/a.cpp.o.d":
              "CMakeFiles/t.dir/a.cpp.o: ../../../transfer/a.cpp ../../../control/operation.h\n"}, 1, climb),
            ("a MinGW object's dependency file", legal,
             {"transfer/CMakeFiles/t.dir/a.cpp.obj.d":
              "transfer/CMakeFiles/t.dir/a.cpp.obj: {root}/transfer/a.cpp {root}/control/operation.h\n"},
             1, climb),
            ("continuation lines and the empty rules of -MP", {"ui/a.cpp": ""},
             {"a.o.d": "a.o: \\\n {root}/ui/a.cpp \\\n  {root}/ui/a.h \\\n\t{root}/app/startup.h\n\n"
                       "{root}/ui/a.h:\n\n{root}/app/startup.h:\n"},
             1, CLIMB.format("ui/a.cpp: ui/", "app/", "app/startup.h")),
            ("escaped spaces and $", {"device/drive list.cpp": ""},
             {"a.o.d": "a.o: {root}/device/drive\\ list.cpp {root}/control/long\\ name$$1.h\n"},
             1, CLIMB.format("device/drive list.cpp: device/", "control/", "control/long name$1.h")),
            ("a path through a link counts where it leads", legal,
             {"a.o.d": "a.o: {link}/transfer/a.cpp {link}/control/operation.h\n"}, 1, climb),
            ("several targets", {"res/ids.cpp": ""},
             {"a.o.d": "a.o a.d: {root}/res/ids.cpp {root}/res/ids.h {root}/platform/storage.h\n"},
             1, CLIMB.format("res/ids.cpp: res/", "platform/", "platform/storage.h")),
            ("a header of tests/", legal,
             {"a.o.d": "a.o: {root}/transfer/a.cpp {root}/tests/gate.h\n"}, 1,
             "transfer/a.cpp: transfer/ includes tests/, outside the house: tests/gate.h "
             "(through the compiler's dependencies)"),
            ("own floor, floors below, system headers and the build tree's copies", legal,
             {"a.o.d": "a.o: {root}/transfer/a.cpp /usr/include/stdio.h {root}/transfer/state.h "
                       "{root}/platform/storage.h {root}/res/ids.h "
                       "{build}/third_party/include/nlohmann/json.hpp\n"}, 0, "0 climb(s)"),
            ("a test's source is not checked", {"tests/a_test.cpp": ""},
             {"a.o.d": "a.o: {root}/tests/a_test.cpp {root}/app/cli.h {root}/tests/gate.h\n"},
             0, "0 climb(s)"),
            ("an object whose source is gone is stale", legal,
             {"a.o.d": "a.o: {root}/transfer/gone.cpp {root}/control/operation.h\n"}, 0, "0 climb(s)"),
        ]
        for shows, files, depfiles, code, line in cases:
            with self.subTest(shows):
                got, out = run_deps(files, depfiles)
                self.assertEqual(got, code, out)
                self.assertIn(line, out)

    def test_a_build_dir_without_dependencies_is_an_error(self):
        for depfiles in [{"a.o": "", "a.d": "a.o: {root}/app/cli.cpp {root}/tests/gate.h\n"}, {}]:
            with self.subTest(depfiles=list(depfiles)):
                code, out = run_deps({"app/cli.cpp": ""}, depfiles)
                self.assertEqual(code, 2, out)
                self.assertIn("no dependency file", out)
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {})
            code, out = run_tool("--root", root, "--deps", os.path.join(root, "no_build"))
        self.assertEqual(code, 2, out)


@unittest.skipUnless(shutil.which("c++"), "no C++ compiler")
class CheckLayersCompiled(unittest.TestCase):
    """--deps on what a real compiler writes."""

    def compile_and_check(self, include, ninja=False):
        """Compiles transfer/a.cpp of a tree whose path has a space, including
        control/b.h (a floor above) and platform/b.h (below) however `include`
        says, in the tree's build dir, and runs the check on that."""
        with tempfile.TemporaryDirectory(prefix="layers tree ") as root:
            build = os.path.join(root, "build")
            header = "#pragma once\n#include <cstddef>\ninline int b() { return 1; }\n"
            make_tree(root, {"transfer/a.cpp": f"{include}\nint a() {{ return b(); }}\n",
                             "control/b.h": header, "platform/b.h": header,
                             "build/transfer/.keep": ""})
            # As a build runs it: in the build dir, the source named from there.
            command = ["c++", "-I", root, "-MD", "-MF", "transfer/a.cpp.o.d",
                       "-c", "../transfer/a.cpp", "-o", "transfer/a.cpp.o"]
            if ninja:
                command = [shutil.which("ninja"), "--quiet"]
                write_files(build, {"build.ninja": (
                    "rule cc\n  command = c++ -I .. -MD -MF $out.d -c $in -o $out\n"
                    "  depfile = $out.d\n  deps = gcc\n"
                    "build transfer/a.cpp.o: cc ../transfer/a.cpp\n")})
            subprocess.run(command, cwd=build, check=True)
            if ninja:  # Ninja has taken the dependency file into its log
                self.assertFalse(os.path.exists(os.path.join(build, "transfer", "a.cpp.o.d")))
            return run_tool("--root", root, "--deps", build)

    def test_the_compiler_names_the_climb_however_spelled(self):
        climb = [CLIMB.format("transfer/a.cpp: transfer/", "control/", "control/b.h")]
        cases = [
            ('#include "../control/b.h"', 1, climb),
            ("#define B_HEADER <control/b.h>\n#include B_HEADER", 1, climb),
            ('#include "../platform/b.h"', 0, ["0 climb(s) in the dependencies of 1 object(s)",
                                               "1 of them of the house's sources"]),
        ]
        for include, code, lines in cases:
            with self.subTest(include=include):
                got, out = self.compile_and_check(include)
                self.assertEqual(got, code, out)
                for line in lines:
                    self.assertIn(line, out)

    @unittest.skipUnless(shutil.which("ninja"), "no Ninja")
    def test_a_ninja_build_through_its_dependency_log(self):
        code, out = self.compile_and_check('#include "../control/b.h"', ninja=True)
        self.assertEqual(code, 1, out)
        self.assertIn(CLIMB.format("transfer/a.cpp: transfer/", "control/", "control/b.h"), out)


if __name__ == "__main__":
    unittest.main()
