#!/usr/bin/python3
"""Cell adjacency F1 of converted tables against a ground-truth CSV (the ICDAR 2013 table
competition's structure measure).

  adjacency-f1.py xls BOOK.xls EXPECTED.csv      the workbook's sheets, read by python3-xlrd
  adjacency-f1.py doc DOCUMENT EXPECTED.csv      a DOC or RTF read back by LibreOffice (ODT)
  adjacency-f1.py odt DOCUMENT.odt EXPECTED.csv  an ODT already converted
  --body after the mode: the CSV's first row names its columns in words of its own, not
      the table's, and is left out

Each non-empty cell is related to its nearest non-empty neighbour to the right in its row
and below in its column; a relation is the pair of the two cells' texts and the direction.
Texts are compared without white space, numbers without thousands separators. The
ground truth is the CSV (first column the row's name, an empty first header cell allowed).
The converted table is the converted rows holding the CSV rows' names, in order (one per
CSV row, the first holding the name after the row taken before), so that text around the
table counts against nothing; a row not found is missing and its relations are lost.
Prints precision, recall, F1 and the relation counts on one line.
"""
import csv
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"


def norm(value):
    if isinstance(value, float):
        if value == int(value):
            return str(int(value))
        return ("%f" % value).rstrip("0").rstrip(".")
    text = re.sub(r"\s+", "", str(value))
    plain = text.replace(",", "")
    if re.fullmatch(r"-?\d+(\.\d+)?", plain):
        return norm(float(plain))
    return text


def relations(rows):
    """rows: lists of (column, text) with text non-empty, columns ascending."""
    found = []
    columns = {}
    for r, row in enumerate(rows):
        for k in range(len(row) - 1):
            found.append((row[k][1], row[k + 1][1], "h"))
        for column, text in row:
            columns.setdefault(column, []).append((r, text))
    for cells in columns.values():
        for k in range(len(cells) - 1):
            found.append((cells[k][1], cells[k + 1][1], "v"))
    return found


def expected_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    return [[(k, norm(v)) for k, v in enumerate(row) if norm(v)] for row in table]


def pick_rows(truth, converted):
    """For each truth row, the first converted row after the last one taken that holds the
    truth row's first text."""
    picked = []
    at = 0
    for row in truth:
        if not row:
            continue
        name = row[0][1]
        for i in range(at, len(converted)):
            if any(text == name for _, text in converted[i]):
                picked.append(converted[i])
                at = i + 1
                break
    return picked


def xls_rows(path):
    import xlrd
    book = xlrd.open_workbook(path)
    rows = []
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            row = []
            for c in range(sheet.ncols):
                text = norm(sheet.cell_value(r, c))
                if text:
                    row.append((c, text))
            rows.append(row)
    return rows


def odt_rows(path):
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    rows = []
    for table in root.iter(TABLE + "table"):
        for tr in table.iter(TABLE + "table-row"):
            row = []
            column = 0
            for cell in tr:
                if cell.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                    continue
                repeat = int(cell.get(TABLE + "number-columns-repeated", "1"))
                text = norm("".join(cell.itertext()))
                if text and cell.tag == TABLE + "table-cell":
                    row.append((column, text))
                column += repeat
            rows.append(row)
    return rows


def to_odt(path, work):
    profile = "file://" + os.path.join(work, "profile")
    args = ["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "odt", "--outdir", work,
            path]
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        proc.wait(timeout=300)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return None
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    out = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".odt")
    return out if os.path.exists(out) else None


def score(truth_rows, converted_rows):
    truth = relations(truth_rows)
    got = relations(pick_rows(truth_rows, converted_rows))
    remaining = {}
    for r in truth:
        remaining[r] = remaining.get(r, 0) + 1
    correct = 0
    for r in got:
        if remaining.get(r, 0) > 0:
            remaining[r] -= 1
            correct += 1
    precision = correct / len(got) if got else 0.0
    recall = correct / len(truth) if truth else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall > 0 else 0.0
    return precision, recall, f1, correct, len(got), len(truth)


def main(argv):
    body = "--body" in argv
    argv = [a for a in argv if a != "--body"]
    if len(argv) != 4 or argv[1] not in ("xls", "doc", "odt"):
        print(__doc__)
        return 2
    mode, path, expected = argv[1:]
    work = None
    try:
        if mode == "xls":
            rows = xls_rows(path)
        elif mode == "odt":
            rows = odt_rows(path)
        else:
            work = tempfile.mkdtemp(prefix="adjacency-f1-")
            odt = to_odt(path, work)
            if odt is None:
                print("no odt")
                return 1
            rows = odt_rows(odt)
    finally:
        if work is not None:
            shutil.rmtree(work, ignore_errors=True)
    truth = expected_rows(expected)
    if body:
        truth = truth[1:]
    p, r, f, correct, got, truth = score(truth, rows)
    print("precision=%.3f recall=%.3f f1=%.3f correct=%d found=%d truth=%d" % (p, r, f, correct, got, truth))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
