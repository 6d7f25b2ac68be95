#!/usr/bin/env python3
"""Fails when the link-order list no longer matches the console it orders.

    python3 tools/link_order/check.py BUILD_DIR/tarnel-console [--list FILE] [--max-stale PERCENT]

Every name in the list ran in an idle console, so the linker's --gc-sections cannot have
dropped it: a name the binary no longer defines was renamed, inlined or removed since the list
was written. lld skips such names without a word, and idle memory creeps up; this says so.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REFRESH = "python3 tools/link_order/update.py build/release"


def listed(path):
    """The names in an ordering file, read as lld reads them: a line that starts with '#' is a
    comment, anything else on a line is part of the name."""
    with open(path, encoding="utf-8") as lines:
        return [name for name in (line.strip() for line in lines) if name and not name.startswith("#")]


def defined(binary):
    """Every symbol the binary defines, local ones too: the list holds static functions."""
    out = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    return {parts[2] for parts in (line.split() for line in out.splitlines()) if len(parts) == 3}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--list", default=os.path.join(HERE, "hot_symbols.txt"))
    parser.add_argument("--max-stale", type=float, default=10.0, metavar="PERCENT")
    args = parser.parse_args()

    names = listed(args.list)
    if not names:
        sys.exit(f"{args.list} lists no symbols; refresh it with: {REFRESH}")
    symbols = defined(args.binary)
    if not symbols:
        # A stripped binary would read as an entirely stale list.
        sys.exit(f"{args.binary} has no symbol table to check the list against")
    missing = [name for name in names if name not in symbols]
    share = 100.0 * len(missing) / len(names)
    print(f"{len(missing)} of {len(names)} names in {args.list} are not in {args.binary} ({share:.1f}%)")
    if share <= args.max_stale:
        return
    for name in missing[:10]:
        print(f"  missing: {name}")
    if len(missing) > 10:
        print(f"  ... and {len(missing) - 10} more")
    print(f"The link-order list is stale (over {args.max_stale:g}% missing): idle memory grows.\n"
          f"Refresh it from a release build and commit it:\n    {REFRESH}")
    sys.exit(1)


if __name__ == "__main__":
    main()
