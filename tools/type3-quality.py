#!/usr/bin/python3
"""type3-quality: word F1 of the TXT and EPUB text of a Type 3 bitmap-font PDF against two
references:
  layer   the PDF's own text layer (pdftotext), read back as Windows-1251 where pdftotext
          gives Latin-1 letters (the TeX fonts of fonts/type3-bitmap.pdf carry Cyrillic
          under single-byte codes without a usable ToUnicode); Latin i/I inside Cyrillic
          words (the Ukrainian i) and lone i become Cyrillic.
  ocr     with --ocr: Tesseract reading pdftoppm's 200 dpi rendering with -l rus+ukr (slow).
Words are lower-cased runs of letters and digits; F1 over multisets.

  tools/type3-quality.py [--converter build/bin/folvane-convert] [--keep DIR] [--ocr] [FILE.pdf]
"""

import argparse
import collections
import html.parser
import os
import re
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT = os.path.join(SOURCE, "..", "shared", "corpus-dev", "fonts", "type3-bitmap.pdf")
WORD = re.compile(r"\w+", re.UNICODE)
CYRILLIC = re.compile(r"[\u0400-\u04FF]")


def words(text):
    return collections.Counter(w.lower() for w in WORD.findall(text))


def f1(ours, reference):
    common = sum((ours & reference).values())
    if common == 0:
        return 0.0, 0.0, 0.0
    precision = common / sum(ours.values())
    recall = common / sum(reference.values())
    return 2 * precision * recall / (precision + recall), precision, recall


def layer_reference(pdf):
    raw = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                         check=True).stdout.decode("utf-8", "replace")
    text = "".join(bytes([ord(c)]).decode("cp1251", "replace") if 0x80 <= ord(c) <= 0xFF else c
                   for c in raw)
    # The fonts' code table puts the Ukrainian letters where Windows-1251 has others.
    text = text.replace("Ё", "ї").replace("№", "є")

    def fix(match):
        w = match.group(0)
        if CYRILLIC.search(w) or w in ("i", "I"):
            return w.replace("i", "і").replace("I", "І")
        return w
    return WORD.sub(fix, text)


def ocr_reference(pdf, work):
    prefix = os.path.join(work, "page")
    subprocess.run(["pdftoppm", "-r", "200", "-gray", "-png", pdf, prefix], check=True)
    text = []
    for name in sorted(os.listdir(work)):
        if name.startswith("page") and name.endswith(".png"):
            text.append(subprocess.run(["tesseract", os.path.join(work, name), "-", "-l", "rus+ukr"],
                                       capture_output=True, check=True,
                                       env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout.decode("utf-8", "replace"))
    return "\n".join(text)


class TextOfHtml(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)

    def handle_starttag(self, tag, attrs):
        self.parts.append(" ")


def epub_text(path):
    parts = []
    with zipfile.ZipFile(path) as book:
        for name in sorted(book.namelist()):
            if name.endswith((".xhtml", ".html", ".htm")):
                parser = TextOfHtml()
                parser.feed(book.read(name).decode("utf-8", "replace"))
                parts.append("".join(parser.parts))
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build", "bin", "folvane-convert"))
    parser.add_argument("--keep")
    parser.add_argument("--ocr", action="store_true")
    parser.add_argument("pdf", nargs="?", default=DEFAULT)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        references = {"layer": words(layer_reference(args.pdf))}
        if args.ocr:
            references["ocr"] = words(ocr_reference(args.pdf, work))
        outputs = {}
        for kind in ("txt", "epub"):
            target = os.path.join(work, "out." + kind)
            subprocess.run([args.converter, "--quiet", "--format", kind, "-o", target, args.pdf],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not os.path.exists(target):
                outputs[kind] = ""
            elif kind == "txt":
                outputs[kind] = open(target, "rb").read().decode("utf-16", "replace")
            else:
                outputs[kind] = epub_text(target)
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, kind + ".txt"), "w") as out:
                    out.write(outputs[kind])
        for kind, text in outputs.items():
            ours = words(text)
            cyr = sum(len(CYRILLIC.findall(w)) * n for w, n in ours.items())
            letters = sum(sum(c.isalpha() for c in w) * n for w, n in ours.items())
            figures = [f"{kind}: words={sum(ours.values())} cyrillic_letters={cyr}/{letters}"]
            for name, reference in references.items():
                score, precision, recall = f1(ours, reference)
                figures.append(f"f1_{name}={score:.3f} (p={precision:.3f} r={recall:.3f})")
            print(" ".join(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
