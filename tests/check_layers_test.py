#!/usr/bin/env python3
"""The layer check (tools/check-layers.py) on small source trees made for it:
the climbs it must name by file and line, and the includes it must let by."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "check-layers.py")
HOUSE = ["app", "control", "device", "ui", "archive", "transfer", "platform", "res"]


def run_check(files):
    """Exit code and output of the check on a tree of the house's folders
    plus the given {path: text} files."""
    with tempfile.TemporaryDirectory() as root:
        for folder in HOUSE + ["tests"]:
            os.makedirs(os.path.join(root, folder))
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, TOOL, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_climbs_fail_with_file_and_line(self):
        cases = [
            ("ui/main_dialog.cpp", '#include "app/startup.h"', "ui/ includes app/"),
            ("res/dialog_templates.h", '#include "platform/win32_types.h"', "res/ includes platform/"),
            ("platform/qt/qt_window.cpp", '#include "ui/main_dialog.h"', "platform/ includes ui/"),
            ("platform/dialog.h", '#include "transfer/state.h"', "platform/ includes transfer/"),
            ("archive/zip_reader.cpp", '#  include "device/drive_list.h"', "archive/ includes device/"),
            ("control/operation.cpp", '#include "tests/worker_gate.h"', "outside the house"),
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


if __name__ == "__main__":
    unittest.main()
