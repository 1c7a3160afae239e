#!/usr/bin/python3
"""merge-shortcut-check: converts every developer-corpus PDF to EPUB and DOC with the merge
shortcut's debug check on (FOLVANE_CHECK_MERGE_SHORTCUT): every merge of blocks is rebuilt
in full, and wherever the shortcut (blocks stacked apart keep their built lines) would
have been taken, the rebuilt block is compared with the one it would have kept; wherever
only the lines near the joined block would have been built again, that rebuild is run on
copies of the two blocks and compared with the full one.

  tools/merge-shortcut-check.py [--converter build-rel/bin/folvane-convert] [--jobs 2]
                                [FILE.pdf...]

Prints each conversion's counts (merges, merges the shortcut would take, of those the ones
that differed, near rebuilds compared, of those the ones that differed) and the totals;
exits 1 when any merge differed or a conversion timed out.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

from corpus_files import CORPUS, SOURCE, default_files
FORMATS = ("epub", "doc")
COUNTS = re.compile(r"merge shortcut check: (\d+) merges, (\d+) compared, (\d+) differed"
                    r"(?:; (\d+) near rebuilds compared, (\d+) differed)?")


def check(converter, pdf, fmt, folder):
    env = dict(os.environ, FOLVANE_CHECK_MERGE_SHORTCUT="1")
    out = os.path.join(folder, "%s.%s" % (os.path.basename(pdf), fmt))
    try:
        run = subprocess.run([converter, "--quiet", "--format", fmt, "-o", out, pdf], env=env,
                             capture_output=True, text=True, errors="replace", timeout=1800)
    except subprocess.TimeoutExpired:
        return pdf, fmt, None, "timed out"
    found = COUNTS.search(run.stderr)
    counts = tuple(int(x or 0) for x in found.groups()) if found else (0, 0, 0, 0, 0)
    return pdf, fmt, counts, "status=%d" % run.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or default_files()
    total = [0, 0, 0, 0, 0]
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = [pool.submit(check, args.converter, pdf, fmt, folder) for pdf in files for fmt in FORMATS]
            for job in jobs:
                pdf, fmt, counts, status = job.result()
                name = os.path.relpath(pdf, CORPUS) if pdf.startswith(CORPUS) else os.path.basename(pdf)
                if counts is None:
                    print("%s %s: %s" % (name, fmt, status))
                    failed = True
                    continue
                print("%s %s: %d merges, %d would take the shortcut, %d differed, "
                      "%d near rebuilds, %d differed (%s)"
                      % ((name, fmt) + counts + (status,)))
                total = [a + b for a, b in zip(total, counts)]
                failed = failed or counts[2] != 0 or counts[4] != 0
    print("total: %d merges, %d would take the shortcut, %d differed, %d near rebuilds, %d differed"
          % tuple(total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
