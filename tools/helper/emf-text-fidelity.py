#!/usr/bin/python3
"""Prints the first page of PDF files through the printer helper and measures how much of
its text survives: LibreOffice (headless, private profile, own process group) exports the
page as EMF, the EMF is wrapped in a spool file, folvane-helper converts it in the direct
mode, and the words pdftotext finds in the helper's PDF are compared with the words of the
source page (F1 over word multisets). Also counts the fonts pdffonts lists and those
embedded as subsets with a Unicode map, and the EMF font faces and the faces they became.

Usage: emf-text-fidelity.py BUILD_DIR PDF...
"""
import collections
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile

PROFILES = "Software\\Brenvik\\Brenvik PDF Printer\\PDF Profiles"


def run(args, env=None, timeout=300):
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                               start_new_session=True)
    try:
        out, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return -1, b""
    return process.returncode, out


def spool(emf, name):
    doc = (name + "\0").encode("utf-16-le")
    header = struct.pack("<4I", 0x10000, 16 + len(doc), 16, 0) + doc
    return header + struct.pack("<2I", 12, len(emf)) + emf


def words(text):
    return collections.Counter(re.findall(r"\w+", text))


def faces_of(emf):
    faces, at = set(), 0
    while at + 8 <= len(emf):
        kind, size = struct.unpack_from("<2I", emf, at)
        if kind == 82 and at + 104 <= len(emf):
            faces.add(emf[at + 40:at + 104].decode("utf-16-le", "replace").split("\0")[0])
        if size < 8:
            break
        at += size
    return sorted(faces)


def main():
    build, pdfs = sys.argv[1], sys.argv[2:]
    work = tempfile.mkdtemp(prefix="emf-fidelity-")
    env = dict(os.environ, XDG_CONFIG_HOME=work, XDG_RUNTIME_DIR=work, XDG_CACHE_HOME=work, TMPDIR=work)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    scores = []
    for pdf in pdfs:
        base = os.path.splitext(os.path.basename(pdf))[0]
        status, _ = run(["soffice", "-env:UserInstallation=file://" + work + "/lo", "--headless",
                         "--infilter=draw_pdf_import", "--convert-to", "emf", "--outdir", work, pdf])
        emf_path = os.path.join(work, base + ".emf")
        if status != 0 or not os.path.exists(emf_path):
            print("%s: LibreOffice exported no EMF" % pdf)
            continue
        emf = open(emf_path, "rb").read()
        spool_path = os.path.join(work, base + ".spl")
        open(spool_path, "wb").write(spool(emf, base))
        out = os.path.join(work, base + ".pdf")
        run([build + "/bin/folvane-registry", "set", PROFILES, "PrinterOutputPath", out], env=env)
        status, text = run([build + "/bin/folvane-helper", spool_path, base], env=env)
        if status != 0:
            print("%s: helper failed (%d) %s" % (pdf, status, text.decode(errors="replace").strip()))
            continue
        source = words(run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"])[1].decode(errors="replace"))
        got = words(run(["pdftotext", out, "-"])[1].decode(errors="replace"))
        common = sum((source & got).values())
        precision = common / max(1, sum(got.values()))
        recall = common / max(1, sum(source.values()))
        f1 = 2 * precision * recall / max(1e-9, precision + recall)
        scores.append(f1)
        fonts = run(["pdffonts", out])[1].decode(errors="replace").splitlines()[2:]
        subset = sum(1 for line in fonts if re.search(r"\byes\s+yes\s+yes\s+\d+\s+\d+\s*$", line))
        names = sorted({line.split()[0].split("+")[-1] for line in fonts if line.strip()})
        print("%s: words %d/%d F1 %.3f fonts %d (embedded subset with Unicode map %d) EMF faces %s -> %s"
              % (pdf, sum(got.values()), sum(source.values()), f1, len(fonts), subset,
                 ", ".join(faces_of(emf)), ", ".join(names)))
    if scores:
        scores.sort()
        print("files %d median F1 %.3f min %.3f" % (len(scores), scores[len(scores) // 2], scores[0]))


main()
