#!/usr/bin/python3
"""ocr-quality: converts the developer corpus's scanned files to DOC and EPUB and measures the
text against what Tesseract reads from pdftoppm's rendering of the same pages (300 dpi,
gray). The column "layer" gives the F1 of the file's own text layer (pdftotext) against the
same reference, for comparison.

  tools/ocr-quality.py [--converter build/bin/folvane-convert] [FILE.pdf...]

Per file: pages, layer, doc_f1 (antiword's reading of
the DOC), epub_f1, seconds of the DOC conversion.
"""

import argparse
import glob
import importlib.util
import os
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(SOURCE, "..", "shared", "corpus-dev")

spec = importlib.util.spec_from_file_location("corpus_quality", os.path.join(SOURCE, "tools", "corpus-quality.py"))
quality = importlib.util.module_from_spec(spec)
spec.loader.exec_module(quality)


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600, **kwargs)


def tesseract_text(pdf, work):
    base = os.path.join(work, "page")
    run(["pdftoppm", "-r", "300", "-gray", "-png", pdf, base])
    texts = []
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    for picture in sorted(glob.glob(base + "*.png")):
        texts.append(run(["tesseract", picture, "-", "-l", "eng"], env=env).stdout.decode("utf-8", "replace"))
        os.remove(picture)
    return "\n".join(texts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build", "bin", "folvane-convert"))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or sorted(glob.glob(os.path.join(CORPUS, "scanned", "*.pdf")))
    print("%-22s %5s %6s %7s %7s %8s" % ("file", "pages", "layer", "doc_f1", "epub_f1", "seconds"))
    for pdf in files:
        with tempfile.TemporaryDirectory() as work:
            doc = os.path.join(work, "out.doc")
            epub = os.path.join(work, "out.epub")
            start = time.time()
            run([args.converter, "--format", "doc", "--quiet", "-o", doc, pdf])
            seconds = time.time() - start
            run([args.converter, "--format", "epub", "--quiet", "-o", epub, pdf])
            doc_text = run(["antiword", "-w", "0", doc]).stdout.decode("utf-8", "replace")
            epub_text = "\n".join(quality.epub_blocks(epub)) if os.path.exists(epub) else ""
            layer = run(["pdftotext", pdf, "-"]).stdout.decode("utf-8", "replace")
            reference = quality.words(tesseract_text(pdf, work))
            print("%-22s %5d %6.3f %7.3f %7.3f %8.1f" % (
                os.path.basename(pdf), quality.page_count(pdf), quality.f1(reference, quality.words(layer))[0],
                quality.f1(reference, quality.words(doc_text))[0],
                quality.f1(reference, quality.words(epub_text))[0], seconds))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
