#!/usr/bin/python3
"""epub-check: converts every developer-corpus PDF to EPUB and runs epubcheck on each book.

  tools/epub-check.py [--converter build/bin/folvane-convert] [--jobs 2] [FILE.pdf...]

One line per file: the conversion's exit status, then epubcheck's verdict with its counts
of fatal errors, errors and warnings; the first messages of a failed book follow. Encrypted
files are opened with their passwords; files the converter refuses (damaged) are listed as
not converted.
Exits 1 when any converted book fails epubcheck.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

from corpus_files import PASSWORDS, SOURCE, default_files


def check(converter, path, work):
    out = os.path.join(work, os.path.basename(path)[:-4] + ".epub")
    command = [converter, "--format", "epub", "--quiet", "-o", out, path]
    if os.path.basename(path) in PASSWORDS:
        command[1:1] = ["--password", PASSWORDS[os.path.basename(path)]]
    try:
        done = subprocess.run(command, capture_output=True, timeout=900)
    except subprocess.TimeoutExpired:
        return path, "conversion timed out", False
    if done.returncode not in (0, 3) or not os.path.exists(out):
        return path, "not converted (%d)" % done.returncode, True
    result = subprocess.run(["java", "-jar", "/usr/bin/epubcheck", out], capture_output=True, text=True, timeout=600)
    text = result.stdout + result.stderr
    counts = re.search(r"Messages: (\d+) fatals? / (\d+) errors? / (\d+) warnings?", text)
    summary = "fatal %s, errors %s, warnings %s" % counts.groups() if counts else "no summary"
    passed = result.returncode == 0
    if not passed:
        first = [line for line in text.splitlines() if line.startswith(("ERROR", "FATAL"))][:3]
        summary += "\n    " + "\n    ".join(first)
    return path, ("passes" if passed else "FAILS") + " (" + summary + ")", passed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build", "bin", "folvane-convert"))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or default_files()
    failed = 0
    with tempfile.TemporaryDirectory(prefix="epub-check-") as work:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for path, verdict, passed in pool.map(lambda p: check(args.converter, p, work), files):
                print("%-40s %s" % (os.path.relpath(path, os.path.dirname(SOURCE)), verdict), flush=True)
                failed += 0 if passed else 1
    print("%d of %d books fail" % (failed, len(files)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
