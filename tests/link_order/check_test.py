#!/usr/bin/env python3
"""tools/link_order/check.py against lists and binaries made stale on purpose.

    python3 tests/link_order/check_test.py BUILD_DIR/tarnel-console
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "link_order", "check.py")
BINARY = None


def run_check(binary, names, header=""):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as out:
        out.write(header + "".join(f"{name}\n" for name in names))
    try:
        done = subprocess.run([sys.executable, CHECK, binary, "--list", out.name], capture_output=True, text=True)
    finally:
        os.unlink(out.name)
    return done.returncode, done.stdout + done.stderr


def fakes(count):
    return [f"_ZN6tarnel5stale{i}Ev" for i in range(count)]


class StaleList(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Names the binary defines, so that only the fakes added below are missing.
        nm = subprocess.run(["nm", "--defined-only", BINARY], capture_output=True, text=True, check=True).stdout
        symbols = {p[2] for p in (l.split() for l in nm.splitlines()) if len(p) == 3}
        with open(os.path.join(ROOT, "tools", "link_order", "hot_symbols.txt")) as lines:
            listed = [l.strip() for l in lines]
        cls.present = [n for n in listed if n and not n.startswith("#") and n in symbols][:200]
        assert len(cls.present) == 200, "the hot list shares too few names with the binary to test with"

    def test_fifth_of_names_gone_fails_and_says_how_to_refresh(self):
        names = self.present[:160] + fakes(40)
        code, out = run_check(BINARY, names)
        self.assertEqual(code, 1, out)
        self.assertIn("40 of 200 names", out)
        self.assertIn("python3 tools/link_order/update.py build/release", out)
        self.assertIn("missing: _ZN6tarnel5stale0Ev", out)

    def test_threshold_is_more_than_a_tenth(self):
        code, out = run_check(BINARY, self.present[:180] + fakes(20))
        self.assertEqual(code, 0, out)
        self.assertIn("20 of 200 names", out)
        code, out = run_check(BINARY, self.present[:179] + fakes(21))
        self.assertEqual(code, 1, out)
        self.assertIn("21 of 200 names", out)

    def test_lines_are_read_as_lld_reads_them(self):
        header = "# a comment line\n\n   \n  # an indented comment\n"
        code, out = run_check(BINARY, [f"  {n}\t" for n in self.present], header)
        self.assertEqual(code, 0, out)
        self.assertIn("0 of 200 names", out)
        # lld takes a trailing comment as part of the name, so it orders nothing by it.
        names = self.present[:170] + [f"{n} # note" for n in self.present[170:]]
        code, out = run_check(BINARY, names)
        self.assertEqual(code, 1, out)
        self.assertIn("30 of 200 names", out)

    def test_every_name_gone_fails(self):
        code, out = run_check(BINARY, fakes(50))
        self.assertEqual(code, 1, out)
        self.assertIn("50 of 50 names", out)

    def test_stripped_binary_is_not_mistaken_for_a_stale_list(self):
        with tempfile.TemporaryDirectory() as tmp:
            stripped = os.path.join(tmp, "tarnel-console")
            shutil.copy(BINARY, stripped)
            subprocess.run(["strip", "--strip-all", stripped], check=True)
            code, out = run_check(stripped, self.present)
        self.assertNotEqual(code, 0, out)
        self.assertIn("no symbol table", out)
        self.assertNotIn("update.py", out)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
