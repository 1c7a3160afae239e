#!/usr/bin/python3
"""instruction-ratio: counts the instructions a one-worker conversion executes, file by file,
against pdftotext's on the same file, under valgrind's callgrind. Instruction counts do not
move with the machine's load, so two builds can be compared on a busy machine where their
processor times cannot.

  tools/instruction-ratio.py [--converter build-rel/bin/folvane-convert] [--formats epub,doc]
                             [--jobs 2] [FILE.pdf...]

Without files it takes corpus-dev's prose, fonts, tables and forms folders. Each file is
converted once natively first with a cache folder of its own (XDG_CACHE_HOME), so that the
counted run finds the installed-font catalogue and any kept recognition answers as a
second run on a user's machine does. Child processes (the recognition plug-in's) are
counted too. Per file it prints millions of instructions for pdftotext and for each format,
and ours divided by pdftotext's; the last line sums every file.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

from corpus_files import CORPUS, SOURCE, PASSWORDS

FOLDERS = ("prose", "fonts", "tables", "forms")
COLLECTED = re.compile(r"^==\d+== Collected : (\d+)", re.M)


def counted(command, env):
    """Instructions of command and its children, or None when valgrind gave no count."""
    with tempfile.TemporaryDirectory(prefix="instruction-ratio-") as folder:
        result = subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                                 "--callgrind-out-file=" + os.path.join(folder, "callgrind.%p")] + command,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        counts = [int(n) for n in COLLECTED.findall(result.stderr)]
        return sum(counts) if counts else None


def measure(converter, pdf, formats):
    password = PASSWORDS.get(os.path.basename(pdf))
    text = ["pdftotext"] + (["-upw", password] if password else []) + [pdf, "-"]
    row = {"pdftotext": counted(text, os.environ.copy())}
    with tempfile.TemporaryDirectory(prefix="instruction-ratio-") as folder:
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(folder, "cache"))
        for kind in formats:
            command = [converter, "--workers", "1", "--quiet", "--format", kind,
                       "-o", os.path.join(folder, "out." + kind)] + \
                      (["--password", password] if password else []) + [pdf]
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            row[kind] = counted(command, env)
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--formats", default="epub,doc")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    formats = [f for f in args.formats.split(",") if f]
    files = [os.path.abspath(f) for f in args.files]
    if not files:
        for folder in FOLDERS:
            path = os.path.join(CORPUS, folder)
            files += [os.path.join(path, n) for n in sorted(os.listdir(path)) if n.endswith(".pdf")]
    converter = os.path.abspath(args.converter)
    totals = {k: 0 for k in ["pdftotext"] + formats}
    print("%-32s %10s " % ("file", "pdftotext") + " ".join("%10s %6s" % (k, "ratio") for k in formats))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for pdf, row in zip(files, pool.map(lambda f: measure(converter, f, formats), files)):
            name = os.path.relpath(pdf, CORPUS) if pdf.startswith(CORPUS + os.sep) else os.path.basename(pdf)
            base = row["pdftotext"]
            cells = []
            for kind in formats:
                ours = row[kind]
                cells.append("%10s %6s" % ("-" if ours is None else "%.1f" % (ours / 1e6),
                                           "-" if not (ours and base) else "%.2f" % (ours / base)))
            print("%-32s %10s " % (name, "-" if base is None else "%.1f" % (base / 1e6)) + " ".join(cells),
                  flush=True)
            if base and all(row[k] for k in formats):
                for k in totals:
                    totals[k] += row[k]
    base = totals["pdftotext"]
    print("%-32s %10.1f " % ("sum", base / 1e6) +
          " ".join("%10.1f %6.2f" % (totals[k] / 1e6, totals[k] / base if base else 0) for k in formats))
    return 0


if __name__ == "__main__":
    sys.exit(main())
