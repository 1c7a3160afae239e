#!/usr/bin/python3
"""clip-render-check: converts the clip and shading fixtures (or the given PDF files) to DOC
and EPUB and compares what the outputs show with the PDF:

  cells    the page cut into an 8 x 8 grid; per cell the mean colour of the DOC as
           LibreOffice renders it against the PDF as pdftoppm renders it; the number of
           cells whose colours differ by more than 48 in any channel (clipped parts that
           came out, shaded areas that went missing)
  worst    the largest channel difference of any cell
  pictures the pixel sizes of the pictures of the EPUB

  tools/clip-render-check.py [--converter build-rel/bin/folvane-convert] [FILE.pdf...]
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "engine", "clips")
GRID = 8
DPI = 30
THRESHOLD = 48


def run(argv, timeout=180):
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        return -1


def render(pdf, base):
    if run(["pdftoppm", "-r", str(DPI), "-f", "1", "-l", "1", "-singlefile", pdf, base]) != 0:
        return None
    with open(base + ".ppm", "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6" or parts[3] != b"255":
        return None
    return int(parts[1]), int(parts[2]), parts[4]


def cell_means(image):
    width, height, pixels = image
    means = []
    for gy in range(GRID):
        for gx in range(GRID):
            x0, x1 = gx * width // GRID, (gx + 1) * width // GRID
            y0, y1 = gy * height // GRID, (gy + 1) * height // GRID
            total = [0, 0, 0]
            count = 0
            for y in range(y0, y1):
                row = pixels[(y * width + x0) * 3:(y * width + x1) * 3]
                for i in range(0, len(row), 3):
                    total[0] += row[i]
                    total[1] += row[i + 1]
                    total[2] += row[i + 2]
                    count += 1
            means.append([t / max(1, count) for t in total])
    return means


def png_size(data):
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack(">II", data[16:24])
    if data[:2] == b"\xff\xd8":
        at = 2
        while at + 9 < len(data):
            marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
            if marker in (0xC0, 0xC1, 0xC2):
                height, width = struct.unpack(">HH", data[at + 5:at + 9])
                return width, height
            at += 2 + length
    if data[:3] == b"GIF":
        return struct.unpack("<HH", data[6:10])
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("files", nargs="*")
    arguments = parser.parse_args()
    files = arguments.files or [os.path.join(FIXTURES, name) for name in sorted(os.listdir(FIXTURES))
                                if name.endswith(".pdf") and name != "bad-clips.pdf"]
    work = tempfile.mkdtemp(prefix="clip-check-")
    profile = os.path.join(work, "profile")
    failures = 0
    try:
        print("%-22s %5s %5s  %s" % ("file", "cells", "worst", "pictures"))
        for pdf in files:
            name = os.path.splitext(os.path.basename(pdf))[0]
            doc = os.path.join(work, name + ".doc")
            epub = os.path.join(work, name + ".epub")
            if run([arguments.converter, "--quiet", "--format", "doc", "-o", doc, pdf]) not in (0, 3) or \
               run([arguments.converter, "--quiet", "--format", "epub", "-o", epub, pdf]) not in (0, 3):
                print("%-22s conversion failed" % name)
                failures += 1
                continue
            run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                 "--convert-to", "pdf", "--outdir", work, doc])
            original = render(pdf, os.path.join(work, name + "-pdf"))
            rendered = render(os.path.join(work, name + ".pdf"), os.path.join(work, name + "-doc"))
            if not original or not rendered:
                print("%-22s rendering failed" % name)
                failures += 1
                continue
            worst = 0
            differing = 0
            for a, b in zip(cell_means(original), cell_means(rendered)):
                difference = max(abs(x - y) for x, y in zip(a, b))
                worst = max(worst, difference)
                differing += difference > THRESHOLD
            pictures = []
            with zipfile.ZipFile(epub) as book:
                for entry in book.namelist():
                    if "/Images/" in entry and not entry.endswith("/"):
                        size = png_size(book.read(entry))
                        if size:
                            pictures.append("%dx%d" % size)
            print("%-22s %5d %5.0f  %s" % (name, differing, worst, " ".join(pictures) or "-"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
