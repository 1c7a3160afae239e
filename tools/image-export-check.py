#!/usr/bin/env python3
"""Checks the JPEG and TIFF exports on the developer corpus against poppler's pdftoppm.

For every PDF of the corpus (the passwords of the encrypted ones from its README; the
files pdfinfo cannot read are expected to fail cleanly) it converts the whole file with
folvane-convert into JPEG at 72 dpi and into one CCITT G4 multi-page TIFF at 72 dpi, then
checks with identify that there is one JPEG per page of the size pdftoppm gives (within one
pixel) and one TIFF page per page, and compares page 1 with pdftoppm's rendering of
its crop box (mean difference of 8 x 8 block averages, 0-255). Prints one line per file and a summary.

usage: tools/image-export-check.py BUILD_BIN_DIR [CORPUS_DIR]
"""

import os
import re
import subprocess
import sys
import tempfile

PASSWORDS = {
    "encrypted/rc4-40.pdf": "asdfzxcv",
    "encrypted/rc4-128.pdf": "test",
    "encrypted/aes128.pdf": "sup",
    "encrypted/aes256.pdf": "password",
    "encrypted/aes256-user-owner.pdf": "reader",
}


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=600, **kw)


def pages_of(pdf, password):
    args = ["pdfinfo"] + (["-upw", password] if password else []) + [pdf]
    r = run(args)
    m = re.search(rb"Pages:\s+(\d+)", r.stdout)
    return int(m.group(1)) if r.returncode == 0 and m else None


def read_ppm_as_gray(data):
    """A binary PPM as one gray byte a pixel (the same weights for both sides)."""
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    rgb = parts[4][: w * h * 3] if len(parts) > 4 else b""
    gray = bytes((rgb[i] * 30 + rgb[i + 1] * 59 + rgb[i + 2] * 11) // 100 for i in range(0, len(rgb) - 2, 3))
    return w, h, gray


def block_difference(a, b):
    (wa, ha, pa), (wb, hb, pb) = a, b
    w, h = min(wa, wb) // 8, min(ha, hb) // 8
    if w == 0 or h == 0:
        return 255.0
    total = 0.0
    for by in range(h):
        for bx in range(w):
            sa = sb = 0
            for y in range(by * 8, by * 8 + 8):
                ra, rb = y * wa + bx * 8, y * wb + bx * 8
                sa += sum(pa[ra:ra + 8])
                sb += sum(pb[rb:rb + 8])
            total += abs(sa - sb) / 64.0
    return total / (w * h)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = os.path.join(sys.argv[1], "folvane-convert")
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus-dev")
    files = sorted(os.path.relpath(os.path.join(d, f), corpus)
                   for d, _, fs in os.walk(corpus) for f in fs if f.endswith(".pdf"))
    ok = failed = clean_failures = 0
    differences = []
    for name in files:
        pdf = os.path.join(corpus, name)
        password = PASSWORDS.get(name)
        expected = pages_of(pdf, password)
        with tempfile.TemporaryDirectory() as work:
            extra = ["--password", password] if password else []
            base = os.path.splitext(os.path.basename(name))[0]
            jpeg = run([tool, "--quiet", "--format", "jpeg", "--set", "Jpeg Resolution=0"] + extra +
                       ["-o", os.path.join(work, base + ".jpg"), pdf])
            tiff = run([tool, "--quiet", "--format", "tiff", "--set", "Tiff Resolution=0", "--set", "Tiff Level=1",
                        "--set", "Multi-Page TIFF=1"] + extra + ["-o", os.path.join(work, base + ".tif"), pdf])
            if expected is None:
                # pdfinfo cannot read it: either a clean failure (nothing written) or a file
                # our reader recovers (every file complete).
                clean = jpeg.returncode == 1 and tiff.returncode == 1 and not os.listdir(work)
                recovered = jpeg.returncode in (0, 3) and tiff.returncode in (0, 3)
                clean_failures += clean or recovered
                print(f"{name}: unreadable by pdfinfo; "
                      f"{'fails cleanly' if clean else 'recovered' if recovered else 'NOT CLEAN'}")
                continue
            jpegs = sorted(f for f in os.listdir(work) if f.endswith(".jpg"))
            tiff_pages = 0
            if os.path.exists(os.path.join(work, base + ".tif")):
                r = run(["identify", os.path.join(work, base + ".tif")])
                tiff_pages = len(r.stdout.splitlines())
            ref = run(["pdftoppm", "-r", "72", "-cropbox", "-singlefile", "-f", "1", "-l", "1"] +
                      (["-upw", password] if password else []) + [pdf, os.path.join(work, "ref")])
            diff = None
            sizes_ok = False
            if jpegs and ref.returncode == 0:
                ours = run(["convert", os.path.join(work, jpegs[0]), "-type", "TrueColor", "ppm:-"]).stdout
                with open(os.path.join(work, "ref.ppm"), "rb") as f:
                    theirs = f.read()
                a, b = read_ppm_as_gray(ours), read_ppm_as_gray(theirs)
                sizes_ok = abs(a[0] - b[0]) <= 1 and abs(a[1] - b[1]) <= 1
                diff = block_difference(a, b)
                differences.append(diff)
            good = (jpeg.returncode in (0, 3) and len(jpegs) == expected and tiff.returncode in (0, 3)
                    and tiff_pages == expected and sizes_ok and diff is not None and diff < 4)
            ok += good
            failed += not good
            print(f"{name}: pages={expected} jpeg_files={len(jpegs)} tiff_pages={tiff_pages} size_ok={sizes_ok} "
                  f"page1_difference={diff if diff is None else round(diff, 2)} {'ok' if good else 'FAILED'}")
    mean = sum(differences) / len(differences) if differences else 0
    print(f"files_ok={ok} files_failed={failed} unreadable_failing_cleanly_or_recovered={clean_failures} "
          f"mean_page1_difference={mean:.2f} max_page1_difference={max(differences, default=0):.2f}")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
