#!/usr/bin/python3
"""table-scores: the cell adjacency F1 (adjacency-f1.py) of every table file of the developer
corpus that has a ground truth, through the Excel output and through the Word output read
back by LibreOffice, for one converter. Run it with the converter of two builds to compare
a change's figures with those before it.

  tools/tables/table-scores.py [--converter build/bin/folvane-convert] [--formats xls,doc]

The ground truths: nics-2015-11.csv and mtcars-p1.csv come with the corpus; truth/ here
holds the others, taken from the PDF by hand (curves-spans.csv) or from pdftotext's word
boxes split at the grid's columns (warn-excel.csv, main table only: truth/make-warn-excel.py).
Prints one line per file and format: precision, recall, F1.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(os.path.dirname(SOURCE), "shared", "corpus-dev", "tables")

# file, pages to convert, ground truth, whether the truth's first row is a header of its own
CASES = [
    ("nics-2015-11.pdf", None, os.path.join(CORPUS, "nics-2015-11.csv"), True),
    ("mtcars.pdf", "1", os.path.join(CORPUS, "mtcars-p1.csv"), False),
    ("curves-spans.pdf", None, os.path.join(HERE, "truth", "curves-spans.csv"), False),
    ("warn-excel.pdf", None, os.path.join(HERE, "truth", "warn-excel.csv"), False),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build", "bin", "folvane-convert"))
    parser.add_argument("--corpus", default=CORPUS)
    parser.add_argument("--formats", default="xls,doc")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="table-scores-") as work:
        for name, pages, truth, header in CASES:
            for fmt in args.formats.split(","):
                out = os.path.join(work, os.path.splitext(name)[0] + "." + fmt)
                command = [args.converter, "--format", fmt, "--quiet", "-o", out]
                if pages:
                    command += ["--pages", pages]
                command.append(os.path.join(args.corpus, name))
                done = subprocess.run(command, capture_output=True, timeout=600)
                if done.returncode not in (0, 3) or not os.path.exists(out):
                    print("%-18s %s  conversion failed (%d)" % (name, fmt, done.returncode))
                    continue
                score = [sys.executable, os.path.join(HERE, "adjacency-f1.py"), fmt]
                if header:
                    score.append("--body")
                result = subprocess.run(score + [out, truth], capture_output=True, text=True, timeout=900)
                print("%-18s %s  %s" % (name, fmt, result.stdout.strip() or result.stderr.strip()[-200:]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
