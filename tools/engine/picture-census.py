#!/usr/bin/env python3
"""Counts the pictures of PDF files and of their conversions:

    python3 tools/engine/picture-census.py build/bin/folvane-convert FILE.pdf...

For each file: the pictures pdfimages lists (images and stencil masks, soft masks and
masks not counted; distinct XObjects), then the file converted to EPUB, MOBI, RTF and
DOC by folvane-convert: image files in the EPUB (and <img> references, epubcheck errors),
image records and references of the MOBI (through tests/writers/mobi/mobi_check.py),
\\pict groups of the RTF, and the pictures LibreOffice finds in the DOC (converted to
PDF, listed by pdfimages). Prints one table row per file.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MOBI_CHECK = os.path.join(HERE, "..", "..", "tests", "writers", "mobi", "mobi_check.py")


def pdf_pictures(pdf):
    out = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True).stdout.splitlines()[2:]
    placed = 0
    distinct = set()
    for line in out:
        fields = line.split()
        if len(fields) < 12 or fields[2] not in ("image", "stencil"):
            continue
        placed += 1
        distinct.add(fields[10] if fields[10] != "[inline]" else "inline%d" % placed)
    return placed, len(distinct)


def libreoffice_pictures(doc, folder):
    profile = "file://" + os.path.join(folder, "lo-profile")
    child = subprocess.Popen(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                              "--outdir", folder, doc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    try:
        child.wait(timeout=300)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        return "timeout"
    pdf = os.path.join(folder, os.path.splitext(os.path.basename(doc))[0] + ".pdf")
    if not os.path.exists(pdf):
        return "unread"
    return pdf_pictures(pdf)[0]


def main(tool, files):
    print("| file | pdfimages placed/distinct | EPUB files/img/epubcheck errors | MOBI records/img | RTF pict | DOC (LibreOffice) |")
    print("|---|---|---|---|---|---|")
    for pdf in files:
        placed, distinct = pdf_pictures(pdf)
        with tempfile.TemporaryDirectory() as folder:
            outputs = {}
            for fmt in ("epub", "mobi", "rtf", "doc"):
                target = os.path.join(folder, "out." + fmt)
                done = subprocess.run([tool, "--format", fmt, "--quiet", "-o", target, pdf],
                                      capture_output=True, timeout=1800).returncode == 0
                outputs[fmt] = target if done and os.path.exists(target) else None
            epub = "failed"
            if outputs["epub"]:
                with zipfile.ZipFile(outputs["epub"]) as book:
                    names = book.namelist()
                    files_ = sum(1 for n in names if n.startswith("OEBPS/Images/") and not n.endswith("/"))
                    refs = sum(book.read(n).decode("utf-8", "replace").count("<img") for n in names if n.endswith(".xhtml"))
                check = subprocess.run(["java", "-jar", "/usr/bin/epubcheck", outputs["epub"]], capture_output=True, text=True)
                errors = re.search(r"(\d+) errors", check.stdout + check.stderr)
                epub = "%d/%d/%s" % (files_, refs, errors.group(1) if errors else "?")
            mobi = "failed"
            if outputs["mobi"]:
                text = os.path.join(folder, "mobi.txt")
                values = dict(l.split("=", 1) for l in subprocess.run(
                    ["python3", MOBI_CHECK, "book", outputs["mobi"], text], capture_output=True,
                    text=True).stdout.splitlines() if "=" in l)
                kinds = values.get("imageKinds", "")
                with open(text, "rb") as f:
                    refs = f.read().count(b"<img recindex")
                mobi = "%d/%d" % (len([k for k in kinds.split(",") if k]), refs)
            rtf = "failed"
            if outputs["rtf"]:
                with open(outputs["rtf"], "rb") as f:
                    rtf = str(f.read().count(b"{\\pict"))
            doc = libreoffice_pictures(outputs["doc"], folder) if outputs["doc"] else "failed"
        print("| %s | %d/%d | %s | %s | %s | %s |" % (os.path.basename(pdf), placed, distinct, epub, mobi, rtf, doc))
        sys.stdout.flush()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
