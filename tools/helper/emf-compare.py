#!/usr/bin/env python3
"""Compares the printer helper's drawing of EMF files with LibreOffice's own.

For every drawing given (SVG, ODG, the first page of a PDF, any file LibreOffice Draw opens),
LibreOffice exports
an EMF (an EMF given is used as it is); the EMF is wrapped as a one-page spool file and turned into a PDF by folvane-helper
in its direct mode; LibreOffice also converts the same EMF to PDF, placing the picture in the
middle of an A4 page. Both are rendered by pdftoppm at the same resolution, LibreOffice's
at the picture's place (the best of a few pixels' shift), and compared pixel by pixel: a
pixel differs when one of its channels differs by more than the tolerance. The text of our
PDF is read back with pdftotext.

usage: emf-compare.py BIN_DIR WORK_DIR DRAWING...
(BIN_DIR holds folvane-helper and folvane-registry)
prints one line per drawing: name, differing pixels in per cent, and the extracted words.
"""

import os
import signal
import struct
import subprocess
import sys

TOLERANCE = 48
RESOLUTION = 72
SHIFT = 3


def run(args, env=None, timeout=120):
    # LibreOffice may hang with its launcher alive: own process group, killed on time-out.
    process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    try:
        output, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise
    return process.returncode, output.decode(errors="replace")


def soffice(work, source, target_format):
    profile = "file://" + os.path.join(work, "lo-profile")
    # A PDF is opened by Draw (its first page), as a drawing.
    pdf = ["--infilter=draw_pdf_import"] if source.lower().endswith(".pdf") else []
    code, output = run(["soffice", "-env:UserInstallation=" + profile, "--headless"] + pdf + ["--convert-to",
                        target_format, "--outdir", work, source])
    stem = os.path.splitext(os.path.basename(source))[0]
    result = os.path.join(work, stem + "." + target_format.split(":")[0])
    if code != 0 or not os.path.exists(result):
        raise RuntimeError("LibreOffice did not convert %s: %s" % (source, output))
    return result


def spool_of(emf_bytes, name="compare"):
    header = bytearray(struct.pack("<IIII", 0x10000, 0, 16, 0))
    header += (name + "\0").encode("utf-16-le")
    while len(header) % 4:
        header += b"\0"
    struct.pack_into("<I", header, 4, len(header))
    return bytes(header) + struct.pack("<II", 12, len(emf_bytes)) + emf_bytes


def helper_pdf(bin_dir, work, emf, pdf):
    env = dict(os.environ)
    for variable in ("XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
        env[variable] = os.path.join(work, "home")
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    registry = os.path.join(bin_dir, "folvane-registry")
    code, output = run([registry, "set", "Software\\Brenvik\\Brenvik PDF Printer\\PDF Profiles",
                        "PrinterOutputPath", pdf], env=env)
    if code != 0:
        raise RuntimeError("registry: " + output)
    spool = os.path.join(work, "job.spl")
    with open(emf, "rb") as source, open(spool, "wb") as target:
        target.write(spool_of(source.read()))
    code, output = run([os.path.join(bin_dir, "folvane-helper"), spool, "compare"], env=env)
    if code != 0 or not os.path.exists(pdf):
        raise RuntimeError("folvane-helper failed (%d): %s" % (code, output))


def page_size(pdf):
    _, output = run(["pdfinfo", pdf])
    for line in output.splitlines():
        if line.startswith("Page size:"):
            parts = line.split()
            return float(parts[2]), float(parts[4])
    raise RuntimeError("no page size in " + pdf)


def pixels(pdf, work, stem):
    base = os.path.join(work, stem)
    code, output = run(["pdftoppm", "-r", str(RESOLUTION), "-f", "1", "-l", "1", "-singlefile", pdf, base])
    if code != 0:
        raise RuntimeError("pdftoppm: " + output)
    with open(base + ".ppm", "rb") as ppm:
        data = ppm.read()
    # P6 header: magic, width, height, maximum, each followed by white space.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1:]


def differing(a, b, width, height, wide, high, left, top, step):
    # Our pixel (x, y) against theirs at (x + left, y + top); outside their page is white.
    count = total = 0
    for y in range(0, height, step):
        ty = y + top
        for x in range(0, width, step):
            tx = x + left
            i = 3 * (y * width + x)
            if 0 <= tx < wide and 0 <= ty < high:
                j = 3 * (ty * wide + tx)
                theirs = b[j], b[j + 1], b[j + 2]
            else:
                theirs = 255, 255, 255
            total += 1
            if max(abs(a[i] - theirs[0]), abs(a[i + 1] - theirs[1]), abs(a[i + 2] - theirs[2])) > TOLERANCE:
                count += 1
    return count, total


def compare(bin_dir, work, drawing):
    stem = os.path.splitext(os.path.basename(drawing))[0]
    emf = drawing if drawing.lower().endswith(".emf") else soffice(work, drawing, "emf")
    ours = os.path.join(work, stem + "-helper.pdf")
    helper_pdf(bin_dir, work, emf, ours)
    theirs = soffice(work, emf, "pdf")
    width, height, a = pixels(ours, work, stem + "-helper")
    page_width, page_height = page_size(theirs)
    frame_width, frame_height = page_size(ours)
    wide, high, b = pixels(theirs, work, stem + "-libreoffice")
    left = round((page_width - frame_width) / 2 * RESOLUTION / 72)
    top = round((page_height - frame_height) / 2 * RESOLUTION / 72)
    best = min(((differing(a, b, width, height, wide, high, left + dx, top + dy, 4)[0], dx, dy)
                for dx in range(-SHIFT, SHIFT + 1) for dy in range(-SHIFT, SHIFT + 1)))
    count, total = differing(a, b, width, height, wide, high, left + best[1], top + best[2], 1)
    share = 100.0 * count / total
    _, text = run(["pdftotext", ours, "-"])
    return share, " ".join(text.split())


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    bin_dir, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    status = 0
    for drawing in sys.argv[3:]:
        try:
            share, text = compare(bin_dir, work, os.path.abspath(drawing))
            print("%s differing=%.2f%% text=%r" % (os.path.basename(drawing), share, text))
        except (RuntimeError, subprocess.TimeoutExpired) as error:
            print("%s failed: %s" % (os.path.basename(drawing), error))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
