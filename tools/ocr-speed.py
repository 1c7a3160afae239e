#!/usr/bin/python3
"""ocr-speed: wall and processor time of our conversions beside the tools of the field, one
file at a time, in one run.

Scanned files (the developer corpus's scanned/ by default): our DOC conversion with
OCR always on (the corpus's scans carry text layers, which would be read instead) beside pdftoppm at the OCR resolution (300 dpi, gray) followed by the tesseract
command on each page, one page after another (one Tesseract thread, see draw_and_read).

Font files (--fonts FILE..., by default the corpus's scripts/ and fonts/ files and
prose/cairo-doc.pdf): our DOC conversion beside pdftotext.

  tools/ocr-speed.py [--converter build-rel/bin/folvane-convert] [--before OLD/folvane-convert]
                     [--runs N] [--only scanned|fonts] [FILE.pdf...]

With --before, the older converter runs on the same file in the same run, so before and
after are measured side by side. Times are the best of --runs runs (default 1): wall
seconds and processor seconds (user + system of the process and its threads).
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(SOURCE, "..", "shared", "corpus-dev")
if not os.path.isdir(CORPUS):  # a worktree beside the main checkout
    CORPUS = os.path.join(SOURCE, "..", "..", "shared", "corpus-dev")


def timed(argv, env=None):
    """(wall seconds, processor seconds, exit status) of one program run."""
    start = time.monotonic()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def best(runs, measure):
    results = [measure() for _ in range(runs)]
    return min(results, key=lambda r: r[0])


def ours(converter, pdf, work, scanned, cache):
    output = os.path.join(work, "out.doc")
    if os.path.exists(output):
        os.remove(output)
    # The glyphs one run recognised must not speed up the next (--warm keeps them); the
    # installed-font catalogue stays.
    if not cache.warm:
        shutil.rmtree(os.path.join(cache.folder, "Folvane", "recognised-glyphs"), ignore_errors=True)
    argv = [converter, "--format", "doc", "--quiet", "-o", output]
    if scanned:
        argv += ["--set", "Perform OCR Rtf=1"]  # the plug-in reads the pages, text layer or not
    return timed(argv + [pdf], env=dict(os.environ, XDG_CACHE_HOME=cache.folder))


def pages_of(pdf):
    info = subprocess.run(["pdfinfo", pdf], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    for line in info.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def draw_and_read(pdf, work):
    """pdftoppm at 300 dpi, then tesseract on each page, one after another."""
    wall = cpu = 0.0
    base = os.path.join(work, "page")
    w, c, _ = timed(["pdftoppm", "-r", "300", "-gray", "-png", pdf, base])
    wall += w
    cpu += c
    # One Tesseract thread: on a busy machine its own threads spin against the others'
    # (minutes a page); on an idle one they save at most a third of a page's time.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    for picture in sorted(glob.glob(base + "*.png")):
        w, c, _ = timed(["tesseract", picture, os.path.join(work, "text"), "-l", "eng"], env=env)
        wall += w
        cpu += c
        os.remove(picture)
    return wall, cpu, 0


def pdftotext(pdf, work):
    return timed(["pdftotext", pdf, os.path.join(work, "out.txt")])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--before", help="an older folvane-convert measured beside --converter")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--only", choices=["scanned", "fonts"])
    parser.add_argument("--cache", help="the cache folder ($XDG_CACHE_HOME) of the runs (default: a new one)")
    parser.add_argument("--warm", action="store_true", help="keep recognised glyphs between runs")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.files:
        scanned = [f for f in args.files if "/scanned/" in f]
        fonts = [f for f in args.files if "/scanned/" not in f]
    else:
        scanned = sorted(glob.glob(os.path.join(CORPUS, "scanned", "*.pdf")))
        fonts = sorted(glob.glob(os.path.join(CORPUS, "scripts", "*.pdf")) +
                       glob.glob(os.path.join(CORPUS, "fonts", "*.pdf")) +
                       [os.path.join(CORPUS, "prose", "cairo-doc.pdf")])
    if args.only == "scanned":
        fonts = []
    elif args.only == "fonts":
        scanned = []

    cache = argparse.Namespace(folder=args.cache or tempfile.mkdtemp(prefix="ocr-speed-"), warm=args.warm)
    header = "%-24s %5s  %-16s" % ("file", "pages", "reference")
    if args.before:
        header += "  %-16s" % "before"
    header += "  %-16s %s" % ("after", "after/reference wall")
    print("times: wall s / cpu s")
    print(header)
    for group, reference in (("scanned", draw_and_read), ("fonts", pdftotext)):
        files = scanned if group == "scanned" else fonts
        for pdf in files:
            with tempfile.TemporaryDirectory() as work:
                ref = best(args.runs, lambda: reference(pdf, work))
                row = "%-24s %5d  %6.2f / %6.2f " % (os.path.basename(pdf)[:24], pages_of(pdf), ref[0], ref[1])
                if args.before:
                    old = best(args.runs, lambda: ours(args.before, pdf, work, group == "scanned", cache))
                    row += "  %6.2f / %6.2f " % (old[0], old[1])
                new = best(args.runs, lambda: ours(args.converter, pdf, work, group == "scanned", cache))
                row += "  %6.2f / %6.2f  %5.2fx" % (new[0], new[1], new[0] / ref[0] if ref[0] > 0 else 0)
                if new[2] not in (0, 3):
                    row += "  (exit %d)" % new[2]
                print(row, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
