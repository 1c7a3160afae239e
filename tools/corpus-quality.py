#!/usr/bin/python3
"""corpus-quality: converts the developer corpus's prose and font files to EPUB (or, with
--format mobi, to MOBI read back through libmobi's mobitool; and, with --doc, to DOC read
back through LibreOffice) and measures the result against pdftotext.

Per file it prints:
  f1       word F1 of the book's text against pdftotext's (multiset of words)
  raw_f1   the same against pdftotext -raw, which keeps the words in drawing order and does
           not glue letters set apart by visible gaps (a line of letter samples "б г д"
           comes out of pdftotext's default mode as one word "бгд")
  doc_f1   the same for the DOC as LibreOffice lays it out (printed to PDF, read by pdftotext;
           with --doc). Both sides go through pdftotext's default mode, so its gluing of
           letters set apart applies to both; there is no -raw figure, as -raw reads
           LibreOffice's rendering out of order ("U+1EA5 U+1EA7" as "1EA5U 1EA7U").
  para     word-weighted median paragraph length of the book (the length of the paragraph
           that holds the median word)
  order    reading order: longest common subsequence of the two word sequences divided by
           pdftotext's word count
  col      the same against a column-aware reference: pdftotext reads a page set in two
           columns line by line across both where their lines meet, so on such a page (a
           gutter near the middle that no word crosses below the page's full-width head)
           the reference is the head, then the left column, then the right column, each read
           by pdftotext alone
  seconds, pages_per_second of the conversion in processor time; pdftotext's seconds beside it
  rss_kib  peak resident memory (a floor of about 30 MB: the forked interpreter's own)

  tools/corpus-quality.py [--converter build-rel/bin/folvane-convert] [--format epub|mobi]
                          [--doc] [--keep DIR] [--nfkc] [--compare DIR_A DIR_B] [FILE.pdf...]

--keep DIR keeps each book's text (one paragraph a line) in DIR/NAME.txt, and with --doc the
LibreOffice rendering's text in DIR/NAME.doc.txt, so that two runs
(before and after a change) can be compared with --compare DIR_A DIR_B, which reports the
files whose text differs and exits 1 when any does.
"""

import argparse
import html.parser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
import zipfile
import xml.etree.ElementTree as ElementTree

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(SOURCE, "..", "shared", "corpus-dev")
BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "div", "td", "th", "pre", "blockquote"}


def default_files():
    files = []
    for folder in ("prose", "fonts"):
        path = os.path.join(CORPUS, folder)
        for name in sorted(os.listdir(path)):
            if name.endswith(".pdf") and name != "type3-bitmap.pdf":
                files.append(os.path.join(path, name))
    return files


def run_measured(argv, timeout):
    """Runs argv in its own process group; returns (status, cpu_seconds, peak_rss_kib).
    Processor time (user and system) rather than wall time, so that a busy machine does
    not blur the figures."""
    start = time.monotonic()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            process.returncode = os.waitstatus_to_exitcode(status)
            return process.returncode, usage.ru_utime + usage.ru_stime, usage.ru_maxrss
        if time.monotonic() > deadline:
            os.killpg(process.pid, signal.SIGKILL)
            _, status, usage = os.wait4(process.pid, 0)
            return None, usage.ru_utime + usage.ru_stime, usage.ru_maxrss
        time.sleep(0.01)


def page_count(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    match = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(match.group(1)) if match else 0


class BlockText(html.parser.HTMLParser):
    """Collects the text of each block element of an XHTML file, in document order."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.blocks = []
        self.current = None
        self.depth = 0

    def handle_starttag(self, tag, attrs):
        if tag in BLOCKS:
            self.flush()
            self.current = []
        elif tag == "br" and self.current is not None:
            self.current.append(" ")

    def handle_endtag(self, tag):
        if tag in BLOCKS:
            self.flush()

    def handle_data(self, data):
        if self.current is not None:
            self.current.append(data)

    def flush(self):
        if self.current is not None:
            text = " ".join("".join(self.current).split())
            self.blocks.append(text)
        self.current = None


def epub_blocks(path):
    with zipfile.ZipFile(path) as archive:
        container = ElementTree.fromstring(archive.read("META-INF/container.xml"))
        opf_name = next(e.get("full-path") for e in container.iter() if e.tag.endswith("rootfile"))
        opf = ElementTree.fromstring(archive.read(opf_name))
        base = os.path.dirname(opf_name)
        items = {e.get("id"): e.get("href") for e in opf.iter() if e.tag.endswith("}item")}
        blocks = []
        for ref in (e for e in opf.iter() if e.tag.endswith("itemref")):
            name = os.path.normpath(os.path.join(base, items[ref.get("idref")]))
            parser = BlockText()
            parser.feed(archive.read(name).decode("utf-8", "replace"))
            parser.flush()
            blocks.extend(parser.blocks)
        return blocks


def mobi_blocks(path, folder):
    """The paragraphs of a MOBI book, its text as libmobi's mobitool decodes it."""
    out = os.path.join(folder, "mobi-text")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["mobitool", "-d", "-o", out, path], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    raw = [name for name in os.listdir(out) if name.endswith(".rawml")]
    if len(raw) != 1:
        raise RuntimeError("mobitool wrote no text for " + path)
    with open(os.path.join(out, raw[0]), "rb") as handle:
        text = handle.read().decode("cp1252", "replace")
    parser = BlockText()
    parser.feed(text)
    parser.flush()
    return parser.blocks


# With --nfkc both sides are brought to Unicode compatibility form first, so that a
# presentation form and the letters it stands for are one word ("ﬁnd" and "find"; pdftotext
# keeps a font's ligature characters where we write the letters). The small capitals and the
# dotless j that expert fonts name ("Asmall", "AEsmall", "dotlessj") and pdftotext leaves at
# their private-use codes become their letters too.
FOLD_COMPATIBLE = False
EXPERT_LETTERS = {**{0xF761 + i: ord("a") + i for i in range(26)},
                  **{0xF7E0 + i: 0xE0 + i for i in range(32) if i != 0x17},
                  0xF6F9: 0x142, 0xF6FA: 0x153, 0xF6FD: 0x161, 0xF6FF: 0x17E, 0xF6BE: 0x237}


def words(text):
    if FOLD_COMPATIBLE:
        text = unicodedata.normalize("NFKC", text.translate(EXPERT_LETTERS))
    # A hyphen between two word characters (a compound or a word broken at a line end)
    # is dropped on both sides, so rejoined and kept hyphenations compare alike.
    text = re.sub(r"(\w)[-\u00ad\u2010]\s*(\w)", r"\1\2", text)
    return [w.lower() for w in re.findall(r"\w+", text)]


def f1(reference, candidate):
    from collections import Counter
    a, b = Counter(reference), Counter(candidate)
    common = sum((a & b).values())
    if not reference or not candidate:
        return 0.0, 0.0, 0.0
    precision, recall = common / len(candidate), common / len(reference)
    score = 2 * precision * recall / (precision + recall) if common else 0.0
    return score, precision, recall


def lcs_length(a, b):
    """Bit-parallel longest common subsequence of two word lists."""
    if not a or not b:
        return 0
    masks = {}
    for i, word in enumerate(a):
        masks[word] = masks.get(word, 0) | (1 << i)
    full = (1 << len(a)) - 1
    v = full
    for word in b:
        u = v & masks.get(word, 0)
        v = ((v + u) | (v - u)) & full
    return len(a) - bin(v).count("1")


def weighted_median_paragraph(blocks):
    lengths = sorted(len(words(block)) for block in blocks)
    lengths = [n for n in lengths if n]
    total = sum(lengths)
    if not total:
        return 0
    seen = 0
    for n in lengths:
        seen += n
        if seen * 2 >= total:
            return n
    return lengths[-1]


def page_words(pdf, page):
    """Word boxes (x0, y0, x1, y1) of one page and the page size, from pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"],
                         capture_output=True, text=True, errors="replace").stdout
    size = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', out)
    boxes = [tuple(float(v) for v in m.groups()) for m in
             re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"', out)]
    return boxes, (float(size.group(1)), float(size.group(2))) if size else (0.0, 0.0)


# Half the width of a gutter, in points: a band wider than a word space of body text
# and narrower than the 9 points between the columns of a two-column paper.
GUTTER_HALF = 3.0


def find_gutter(boxes, width, height):
    """(x, head_bottom) of a two-column page: a band 2 x GUTTER_HALF wide around an x in the
    middle fifth of the page that no word enters below head_bottom (the full-width head:
    title, authors), with a quarter of the words at least on each side below it and the
    head in the page's upper half; None for any other page."""
    if len(boxes) < 40 or width <= 0:
        return None
    best = None
    for step in range(0, 41):
        x = width * (0.4 + 0.2 * step / 40)
        crossing = [b for b in boxes if b[0] < x + GUTTER_HALF and b[2] > x - GUTTER_HALF]
        head = max((b[3] for b in crossing), default=0.0)
        if head > height / 2:
            continue
        below = [b for b in boxes if b[1] >= head]
        left = sum(1 for b in below if b[2] <= x)
        right = sum(1 for b in below if b[0] >= x)
        if min(left, right) * 4 < len(boxes):
            continue
        if best is None or head < best[1]:
            best = (x, head)
    return best


def crop_text(pdf, page, x, y, w, h):
    argv = ["pdftotext", "-f", str(page), "-l", str(page), "-x", str(int(x)), "-y", str(int(y)),
            "-W", str(int(w + 0.999)), "-H", str(int(h + 0.999)), pdf, "-"]
    return subprocess.run(argv, capture_output=True, text=True, errors="replace").stdout


def column_reference(pdf, plain_text, pages):
    """pdftotext's words with each two-column page read column by column."""
    page_texts = plain_text.split("\f")
    result = []
    for page in range(1, pages + 1):
        text = page_texts[page - 1] if page - 1 < len(page_texts) else ""
        boxes, (width, height) = page_words(pdf, page)
        gutter = find_gutter(boxes, width, height)
        if gutter is not None:
            x, head = gutter
            # pdftotext's crop takes a word by its box's middle; the head's bottom line is
            # taken whole by rounding the cut down to below it.
            text = (crop_text(pdf, page, 0, 0, width, head + 0.5) + "\n" +
                    crop_text(pdf, page, 0, head + 0.5, x, height - head) + "\n" +
                    crop_text(pdf, page, x, head + 0.5, width - x, height - head))
        result.extend(words(text))
    return result


def libreoffice_text(doc, folder, timeout):
    """The text of DOC as LibreOffice lays it out: the document is printed to PDF and read
    with pdftotext. LibreOffice's own plain-text export leaves out the text of frames and
    text boxes, which a converted page uses for positioned text."""
    profile = tempfile.mkdtemp(prefix="lo-profile-", dir=folder)
    argv = ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
            "--convert-to", "pdf", "--outdir", folder, doc]
    status, _, _ = run_measured(argv, timeout)
    out = os.path.splitext(doc)[0] + ".pdf"
    if status != 0 or not os.path.exists(out):
        return None
    text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True, errors="replace")
    return text.stdout if text.returncode == 0 else None


def measure(pdf, arguments, folder):
    name = os.path.splitext(os.path.basename(pdf))[0]
    pages = page_count(pdf)
    reference_path = os.path.join(folder, name + ".ref.txt")
    status, pdftotext_seconds, _ = run_measured(["pdftotext", pdf, reference_path], arguments.timeout)
    with open(reference_path, encoding="utf-8", errors="replace") as handle:
        plain_text = handle.read()
    reference = words(plain_text)
    raw_reference = words(subprocess.run(["pdftotext", "-raw", pdf, "-"], capture_output=True, text=True,
                                         errors="replace").stdout)
    book = os.path.join(folder, name + "." + arguments.format)
    status, seconds, rss = run_measured(
        [arguments.converter, "--format", arguments.format, "--quiet", "-o", book, pdf], arguments.timeout)
    row = {"file": os.path.relpath(pdf, CORPUS), "pages": pages, "seconds": seconds,
           "pps": pages / seconds if seconds else 0.0, "rss": rss, "pdftotext": pdftotext_seconds}
    if status != 0 or not os.path.exists(book):
        row["failed"] = arguments.format + " " + ("timed out" if status is None else "status %d" % status)
        return row
    blocks = epub_blocks(book) if arguments.format == "epub" else mobi_blocks(book, folder)
    candidate = words(" ".join(blocks))
    row["f1"], row["precision"], row["recall"] = f1(reference, candidate)
    row["raw_f1"] = f1(raw_reference, candidate)[0]
    row["para"] = weighted_median_paragraph(blocks)
    row["order"] = lcs_length(reference, candidate) / len(reference) if reference else 0.0
    columns = column_reference(pdf, plain_text, pages)
    row["col"] = lcs_length(columns, candidate) / len(columns) if columns else 0.0
    if arguments.keep:
        os.makedirs(arguments.keep, exist_ok=True)
        with open(os.path.join(arguments.keep, name + ".txt"), "w", encoding="utf-8") as handle:
            handle.write("\n".join(blocks) + "\n")
    if arguments.doc:
        doc = os.path.join(folder, name + ".doc")
        status, doc_seconds, doc_rss = run_measured(
            [arguments.converter, "--format", "doc", "--quiet", "-o", doc, pdf], arguments.timeout)
        row["doc_seconds"], row["doc_rss"] = doc_seconds, doc_rss
        text = libreoffice_text(doc, folder, arguments.timeout) if status == 0 else None
        row["doc_f1"] = f1(reference, words(text))[0] if text is not None else None
        if arguments.keep and text is not None:
            with open(os.path.join(arguments.keep, name + ".doc.txt"), "w", encoding="utf-8") as handle:
                handle.write(text)
    return row


def compare(first, second):
    differing = 0
    names = sorted(set(os.listdir(first)) | set(os.listdir(second)))
    for name in names:
        a, b = os.path.join(first, name), os.path.join(second, name)
        if not (os.path.exists(a) and os.path.exists(b)):
            print("%s: only in one run" % name)
            differing += 1
            continue
        with open(a, encoding="utf-8") as ha, open(b, encoding="utf-8") as hb:
            la, lb = ha.read().splitlines(), hb.read().splitlines()
        if la != lb:
            differing += 1
            line = next((i for i, (x, y) in enumerate(zip(la, lb)) if x != y), min(len(la), len(lb)))
            print("%s: differs from paragraph %d (%d vs %d paragraphs)" % (name, line + 1, len(la), len(lb)))
        else:
            print("%s: same" % name)
    print("files=%d differing=%d" % (len(names), differing))
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--format", choices=("epub", "mobi"), default="epub",
                        help="the e-book measured (MOBI is read with mobitool)")
    parser.add_argument("--doc", action="store_true", help="also convert to DOC and read it with LibreOffice")
    parser.add_argument("--keep", help="folder for each book's paragraph text")
    parser.add_argument("--compare", nargs=2, metavar=("DIR_A", "DIR_B"))
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("--nfkc", action="store_true",
                        help="compare words in Unicode compatibility form (ligature characters and "
                             "expert fonts' private-use small capitals as letters)")
    parser.add_argument("files", nargs="*")
    arguments = parser.parse_args()
    global FOLD_COMPATIBLE
    FOLD_COMPATIBLE = arguments.nfkc
    if arguments.compare:
        return compare(*arguments.compare)
    files = arguments.files or default_files()
    folder = tempfile.mkdtemp(prefix="corpus-quality-")
    try:
        header = "%-28s %5s %6s %5s %6s %6s %5s %8s %8s %9s %9s %6s" % (
            "file", "pages", "f1", "para", "order", "col", "prec", "seconds", "pages/s", "rss_kib", "pdftotext",
            "raw_f1")
        if arguments.doc:
            header += " %6s %8s" % ("doc_f1", "doc_sec")
        print(header)
        for pdf in files:
            row = measure(pdf, arguments, folder)
            if "failed" in row:
                print("%-28s %5d FAILED %s (%.2f s)" % (row["file"], row["pages"], row["failed"], row["seconds"]))
                continue
            line = "%-28s %5d %6.3f %5d %6.3f %6.3f %5.3f %8.2f %8.1f %9d %9.2f %6.3f" % (
                row["file"], row["pages"], row["f1"], row["para"], row["order"], row["col"], row["precision"],
                row["seconds"], row["pps"], row["rss"], row["pdftotext"], row["raw_f1"])
            if arguments.doc:
                doc_f1 = row.get("doc_f1")
                line += " %6s %8.2f" % ("-" if doc_f1 is None else "%.3f" % doc_f1, row.get("doc_seconds", 0.0))
            print(line, flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
