#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Compares or lists benchmark runs kept in bench/results/*.csv (see bench/results/README.md).

  bench/results/compare.py OLD.csv NEW.csv      # the rows both runs have: old, new, new / old
  bench/results/compare.py RUN.csv              # a run of two trees (before, after): the same between them
  bench/results/compare.py --series ROW         # one row in every run, oldest first, with a bar
  options: --shape REGEX, --store REGEX, --unit REGEX narrow the rows (--row REGEX too, when comparing)

Only the Python standard library; run with /usr/bin/python3.
"""

import argparse
import csv
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIELDS = ["date", "commit", "build", "shape", "store", "row", "value", "unit"]


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = [line for line in f if not line.startswith("#")]
    rows = list(csv.DictReader(lines))
    for r in rows:
        if list(r) != FIELDS:
            raise SystemExit("%s: columns %s, not %s" % (path, ",".join(r), ",".join(FIELDS)))
        r["value"] = float(r["value"])
    return rows


def wanted(r, args):
    return all(re.search(getattr(args, k) or "", r[k]) for k in ("shape", "store", "unit", "row"))


def key(r):
    return (r["build"], r["shape"], r["store"], r["row"], r["unit"])


def table(pairs, old_name, new_name):
    print("%-8s %-22s %-14s %-26s %-14s %12s %12s %8s" %
          ("build", "shape", "store", "row", "unit", old_name[:12], new_name[:12], "new/old"))
    for k, (a, b) in pairs:
        ratio = "%8.2f" % (b / a) if a else "       -"
        print("%-8s %-22s %-14s %-26s %-14s %12g %12g %s" % (k + (a, b, ratio)))


def compare(args):
    if len(args.files) == 1:
        rows = [r for r in read(args.files[0]) if wanted(r, args)]
        commits = sorted({r["commit"] for r in rows}, key=lambda c: c != "before")
        if len(commits) != 2:
            raise SystemExit("%s holds %d trees; give two files" % (args.files[0], len(commits)))
        old = {key(r): r["value"] for r in rows if r["commit"] == commits[0]}
        new = {key(r): r["value"] for r in rows if r["commit"] == commits[1]}
        names = commits
    else:
        old = {key(r): r["value"] for r in read(args.files[0]) if wanted(r, args)}
        new = {key(r): r["value"] for r in read(args.files[1]) if wanted(r, args)}
        names = [os.path.basename(f)[:10] for f in args.files]
    common = [(k, (old[k], new[k])) for k in old if k in new]
    if not common:
        raise SystemExit("no row in common")
    table(common, *names)


def series(args):
    points = []
    for path in sorted(glob.glob(os.path.join(HERE, "*.csv"))):
        for r in read(path):
            if r["row"] == args.series and wanted(r, args):
                points.append((r["date"], r["commit"], os.path.basename(path)) + key(r) + (r["value"],))
    if not points:
        raise SystemExit("no run has the row %r" % args.series)
    top = max(p[-1] for p in points) or 1
    print("%-40s %-8s %-8s %-18s %-14s %-12s %10s" % ("run", "commit", "build", "shape", "store", "unit", "value"))
    # Files sort by name: the date, then the order of the day's runs.
    for p in sorted(points, key=lambda p: (p[3:8], p[2])):
        print("%-40s %-8s %-8s %-18s %-14s %-12s %10g %s" % (p[2][:-4], p[1], p[3], p[4], p[5], p[7], p[-1],
                                                          "#" * max(1, round(30 * p[-1] / top))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--series", help="a row's values in every run")
    for k in ("shape", "store", "unit", "row"):
        parser.add_argument("--" + k, help="regular expression over the column " + k)
    args = parser.parse_args()
    if args.series:
        series(args)
    elif 1 <= len(args.files) <= 2:
        compare(args)
    else:
        parser.error("give one or two files, or --series ROW")


if __name__ == "__main__":
    sys.exit(main())
