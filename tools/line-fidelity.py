#!/usr/bin/python3
"""line-fidelity: converts PDF pages to DOC and RTF, lets LibreOffice lay the documents out
again (printed to PDF), and compares the lines pdftotext reads on the original pages with
the lines it reads on LibreOffice's pages. A line counts as kept when the rendering holds
a line with the same words; lines are compared as a multiset, so a line read in another
order (the right column before the left) still counts.

  tools/line-fidelity.py [--converter build-rel/bin/folvane-convert] [--formats doc,rtf]
                         [--show] FILE.pdf[:FIRST-LAST]...

Per file and format it prints the original's line count, the lines kept, and with --show
the lines that were lost. Exits 1 when any line is lost.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import Counter

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(argv, timeout):
    """Runs argv in its own process group, killed as a whole on time-out; the exit status
    or None."""
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    deadline = time.monotonic() + timeout
    while process.poll() is None:
        if time.monotonic() > deadline:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return None
        time.sleep(0.05)
    return process.returncode


def lines(pdf, first=None, last=None):
    argv = ["pdftotext"]
    if first:
        argv += ["-f", str(first), "-l", str(last)]
    text = subprocess.run(argv + [pdf, "-"], capture_output=True, text=True, errors="replace").stdout
    result = []
    for line in text.splitlines():
        words = re.findall(r"\w+", line.lower())
        if words:
            result.append(" ".join(words))
    return result


def check(pdf, first, last, fmt, arguments, folder):
    out = os.path.join(folder, "out." + fmt)
    argv = [arguments.converter, "--format", fmt, "--quiet", "-o", out]
    if first:
        argv += ["--pages", "%d-%d" % (first, last)]
    if run(argv + [pdf], arguments.timeout) != 0:
        return None, ["conversion failed"]
    profile = tempfile.mkdtemp(prefix="lo-profile-", dir=folder)
    rendered = os.path.join(folder, "out.pdf")
    if os.path.exists(rendered):
        os.remove(rendered)
    status = run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                  "--convert-to", "pdf", "--outdir", folder, out], arguments.timeout)
    if status != 0 or not os.path.exists(rendered):
        return None, ["LibreOffice failed"]
    original = lines(pdf, first, last)
    available = Counter(lines(rendered))
    lost = []
    for line in original:
        if available[line] > 0:
            available[line] -= 1
        else:
            lost.append(line)
    return (len(original), len(original) - len(lost)), lost


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--formats", default="doc,rtf")
    parser.add_argument("--show", action="store_true", help="print the lost lines")
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="line-fidelity-")
    failed = False
    try:
        for item in arguments.files:
            match = re.match(r"^(.*\.pdf):(\d+)-(\d+)$", item)
            pdf, first, last = (match.group(1), int(match.group(2)), int(match.group(3))) if match else (item, None, None)
            for fmt in arguments.formats.split(","):
                counts, lost = check(pdf, first, last, fmt, arguments, folder)
                name = os.path.basename(item)
                if counts is None:
                    print("%-36s %-4s FAILED %s" % (name, fmt, lost[0]))
                    failed = True
                    continue
                print("%-36s %-4s lines=%4d kept=%4d lost=%4d" % (name, fmt, counts[0], counts[1], len(lost)), flush=True)
                failed |= bool(lost)
                if arguments.show:
                    for line in lost:
                        print("    lost: " + line)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
