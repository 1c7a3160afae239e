#!/usr/bin/python3
"""text-quality: converts the developer corpus's prose and font files to plain text and
measures the text against pdftotext's, beside the EPUB of the same file.

Per file it prints:
  blank    empty (or blank) lines of our text: a page's text has no filler lines, so any
           blank line is one too many
  lines    non-blank lines of our text
  ref      non-blank lines of pdftotext's text (its default mode)
  ratio    lines / ref; the target is within 10 % (0.90 ... 1.10)
  raw      non-blank lines of pdftotext -raw, which keeps each line of the page whole where the
           default mode cuts it into blocks (a line number, each cell of a table row, each
           feature name of a sample table on a line of its own): the count nearest to one
           line per line of the page; raw_ratio = lines / raw
  wratio   the same ratio counting only lines that hold a letter or a digit, on both sides:
           pdftotext's default writes the dots of a table of contents' leaders a line each
           (groff-gs: 457 lines of a lone "."), which are no text; a file that misses the
           line ratio but meets this one is reported so
  f1       word F1 of our text against pdftotext's (multiset of words, as corpus-quality
           counts them)
  epub_f1  the same for the EPUB's text; where it is at least 0.98 the text's must be too
  verdict  ok, or what misses its target

  tools/text-quality.py [--converter build-rel/bin/folvane-convert] [--corpus DIR] [--nfkc]
                        [--keep DIR] [FILE.pdf...]

--keep DIR keeps each text (UTF-8) in DIR/NAME.txt. The exit status is 1 when a file misses a
target.
"""

import argparse
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(SOURCE, "..", "shared", "corpus-dev")

# The word counting, the EPUB reader and the measured runs are corpus-quality's own.
_spec = importlib.util.spec_from_file_location("corpus_quality", os.path.join(SOURCE, "tools", "corpus-quality.py"))
quality = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(quality)

LINE_RATIO_LIMIT = 0.10
F1_TARGET = 0.98


def default_files(corpus):
    files = []
    for folder in ("prose", "fonts"):
        path = os.path.join(corpus, folder)
        files.extend(os.path.join(path, name) for name in sorted(os.listdir(path)) if name.endswith(".pdf"))
    return files


def read_text(path):
    """Our UTF-16 text with its byte-order mark; page separators stand where lines start."""
    with open(path, "rb") as handle:
        return handle.read().decode("utf-16", "replace")


def split_lines(text):
    """Lines of a text whose pages are parted by form feeds (pdftotext ends each page with
    one, we put one between pages): a form feed starts the next page's first line and is no
    line of its own, nor is the empty piece after the final line break."""
    pieces = text.replace("\r\n", "\n").split("\n")
    if pieces and pieces[-1] == "":
        pieces.pop()
    return [piece.replace("\f", "") for piece in pieces if not piece or piece.strip("\f")]


def line_counts(text):
    lines = split_lines(text)
    blank = sum(1 for line in lines if not line.strip())
    return blank, len(lines) - blank


def word_line_count(text):
    """Lines holding at least one letter or digit."""
    return sum(1 for line in split_lines(text) if any(character.isalnum() for character in line))


def measure(pdf, arguments, folder):
    name = os.path.splitext(os.path.basename(pdf))[0]
    row = {"file": os.path.relpath(pdf, arguments.corpus)}
    reference = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                               text=True, errors="replace").stdout
    _, row["ref"] = line_counts(reference)
    row["wref"] = word_line_count(reference)
    _, row["raw"] = line_counts(subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                                               text=True, errors="replace").stdout)
    reference_words = quality.words(reference)

    text_path = os.path.join(folder, name + ".txt")
    status, row["seconds"], _ = quality.run_measured(
        [arguments.converter, "--format", "txt", "--quiet", "-o", text_path, pdf], arguments.timeout)
    if status != 0 or not os.path.exists(text_path):
        row["failed"] = "txt " + ("timed out" if status is None else "status %d" % status)
        return row
    text = read_text(text_path)
    row["blank"], row["lines"] = line_counts(text)
    row["wlines"] = word_line_count(text)
    row["f1"] = quality.f1(reference_words, quality.words(text))[0]
    if arguments.keep:
        os.makedirs(arguments.keep, exist_ok=True)
        with open(os.path.join(arguments.keep, name + ".txt"), "w", encoding="utf-8") as handle:
            handle.write(text)

    book = os.path.join(folder, name + ".epub")
    status, _, _ = quality.run_measured(
        [arguments.converter, "--format", "epub", "--quiet", "-o", book, pdf], arguments.timeout)
    row["epub_f1"] = (quality.f1(reference_words, quality.words(" ".join(quality.epub_blocks(book))))[0]
                      if status == 0 and os.path.exists(book) else None)
    return row


def verdict(row):
    """What misses its target, and notes on targets met only in the narrower count."""
    misses, notes = [], []
    if row["blank"]:
        misses.append("blank lines")
    if not row["ref"] or abs(row["lines"] / row["ref"] - 1) > LINE_RATIO_LIMIT:
        if row["wref"] and abs(row["wlines"] / row["wref"] - 1) <= LINE_RATIO_LIMIT:
            notes.append("line count ok counting lines with a letter or digit")
        else:
            within_raw = row["raw"] and abs(row["lines"] / row["raw"] - 1) <= LINE_RATIO_LIMIT
            misses.append("line count" + (" (within 10 % of -raw)" if within_raw else ""))
    if row["epub_f1"] is not None and row["epub_f1"] >= F1_TARGET and row["f1"] < F1_TARGET:
        misses.append("f1")
    return misses, notes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--corpus", default=CORPUS, help="the developer corpus (its prose and fonts folders)")
    parser.add_argument("--keep", help="folder for each file's text")
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("--nfkc", action="store_true",
                        help="compare words in Unicode compatibility form, as corpus-quality --nfkc")
    parser.add_argument("files", nargs="*")
    arguments = parser.parse_args()
    quality.FOLD_COMPATIBLE = arguments.nfkc
    files = arguments.files or default_files(arguments.corpus)
    folder = tempfile.mkdtemp(prefix="text-quality-")
    missed = 0
    try:
        print("%-28s %6s %7s %7s %6s %7s %9s %6s %6s %7s  %s" % (
            "file", "blank", "lines", "ref", "ratio", "raw", "raw_ratio", "wratio", "f1", "epub_f1", "verdict"))
        for pdf in files:
            row = measure(pdf, arguments, folder)
            if "failed" in row:
                missed += 1
                print("%-28s FAILED %s" % (row["file"], row["failed"]), flush=True)
                continue
            misses, notes = verdict(row)
            missed += bool(misses)
            epub = "-" if row["epub_f1"] is None else "%.3f" % row["epub_f1"]
            ratio = row["lines"] / row["ref"] if row["ref"] else 0.0
            raw_ratio = row["lines"] / row["raw"] if row["raw"] else 0.0
            word_ratio = row["wlines"] / row["wref"] if row["wref"] else 0.0
            print("%-28s %6d %7d %7d %6.3f %7d %9.3f %6.3f %6.3f %7s  %s" % (
                row["file"], row["blank"], row["lines"], row["ref"], ratio, row["raw"], raw_ratio, word_ratio,
                row["f1"], epub,
                ", ".join(misses) or ", ".join(["ok"] + notes)), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
