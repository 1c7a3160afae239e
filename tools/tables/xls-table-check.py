#!/usr/bin/python3
"""Checks a converted workbook against a table's expected values (python3-xlrd).

  xls-table-check.py rows BOOK.xls EXPECTED.csv   every CSV row (first column the row's
      name) looked up by name in the book's cells, the values read from the cells to the
      right of the name; prints match_rate and lists
      the mismatching cells; a blank CSV value expects a blank cell
  xls-table-check.py merged BOOK.xls MIN_COLUMNS   prints how many merged ranges span
      at least MIN_COLUMNS columns
  xls-table-check.py numbers BOOK.xls EXPECTED.csv prints the share of the CSV's numbers
      found among the book's cell values and texts
  xls-table-check.py sheets BOOK.xls               prints rows per sheet
"""
import csv
import re
import sys

import xlrd


def norm(value):
    if isinstance(value, float):
        return ("%f" % value).rstrip("0").rstrip(".") if value != int(value) else str(int(value))
    text = str(value).strip()
    plain = text.replace(",", "")
    if re.fullmatch(r"-?\d+(\.\d+)?", plain):
        return norm(float(plain))
    return text


def rows(book, expected):
    names = {}
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                key = norm(sheet.cell_value(r, c))
                names.setdefault(key, (sheet, r, c))
    total = matched = 0
    mismatches = []
    with open(expected, newline="") as f:
        reader = csv.reader(f)
        next(reader)
        for row in reader:
            found = names.get(norm(row[0]))
            for c, want in enumerate(row[1:], start=1):
                total += 1
                have = ""
                if found is not None:
                    sheet, r, c0 = found
                    have = norm(sheet.cell_value(r, c0 + c)) if c0 + c < sheet.ncols else ""
                if have == norm(want):
                    matched += 1
                else:
                    mismatches.append("%s[%d]: want %r have %r" % (row[0], c, want, have))
    print("match_rate=%.4f cells=%d mismatches=%d" % (matched / max(total, 1), total, len(mismatches)))
    for m in mismatches[:60]:
        print("  " + m)


def merged(book, minimum):
    n = sum(1 for s in book.sheets() for (r0, r1, c0, c1) in s.merged_cells if c1 - c0 >= minimum)
    print("wide_merged=%d" % n)


def numbers(book, expected):
    have = []
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                v = sheet.cell_value(r, c)
                if isinstance(v, float):
                    have.append(norm(v))
                else:
                    have.extend(norm(t) for t in re.findall(r"-?\d[\d,]*(?:\.\d+)?", str(v)))
    pool = {}
    for h in have:
        pool[h] = pool.get(h, 0) + 1
    total = found = 0
    with open(expected, newline="") as f:
        reader = csv.reader(f)
        next(reader)
        for row in reader:
            for v in row:
                if re.fullmatch(r"-?\d+(\.\d+)?", v.strip()):
                    total += 1
                    k = norm(v)
                    if pool.get(k, 0) > 0:
                        pool[k] -= 1
                        found += 1
    print("numbers_found=%.4f numbers=%d" % (found / max(total, 1), total))


def main():
    mode, path = sys.argv[1], sys.argv[2]
    book = xlrd.open_workbook(path, formatting_info=True)
    if mode == "rows":
        rows(book, sys.argv[3])
    elif mode == "merged":
        merged(book, int(sys.argv[3]))
    elif mode == "numbers":
        numbers(book, sys.argv[3])
    elif mode == "sheets":
        print("sheets=%d rows=%s" % (book.nsheets, ",".join(str(s.nrows) for s in book.sheets())))


if __name__ == "__main__":
    main()
