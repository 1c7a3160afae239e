#!/usr/bin/python3
"""memory-growth: shows whether a conversion's peak memory grows with the page count. Each
file is repeated 1, 2, 4 (see --copies) times into one longer document (qpdf --pages), and
bench/convert-bench converts each to EPUB and DOC in a process of its own.

  tools/memory-growth.py [--bench build-rel/bin/convert-bench] [--copies 1,2,4] FILE.pdf...

Per file and copy count it prints the pages, the peak resident memory (MB) and the growth
per added page against the single copy (KB per page). A growth per page of a few KB is what
the output itself needs (the DOC and EPUB writers keep the document's text and property
runs until they close); tens of KB per page mean something holds every page.
"""

import argparse
import os
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def page_count(path):
    out = subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def peak_rss_kib(bench, path):
    """Peak RSS of one convert-bench process (/usr/bin/time %M), in KiB; None on failure."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", bench, path], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=os.path.join(SOURCE, "build-rel", "bin", "convert-bench"))
    parser.add_argument("--copies", default="1,2,4")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    copies = [int(c) for c in args.copies.split(",")]
    status = 0
    with tempfile.TemporaryDirectory(prefix="memory-growth-") as folder:
        print(f"{'file':<28} {'copies':>6} {'pages':>6} {'peak MB':>8} {'KB/page':>8}")
        for path in args.files:
            name = os.path.splitext(os.path.basename(path))[0]
            base = None
            for count in copies:
                longer = os.path.join(folder, f"{name}-{count}.pdf")
                subprocess.run(["qpdf", "--empty", "--pages"] + [path] * count + ["--", longer], check=True)
                pages = page_count(longer)
                rss = peak_rss_kib(args.bench, longer)
                if rss is None:
                    print(f"{name:<28} {count:>6} {pages:>6}   failed")
                    status = 1
                    continue
                growth = ""
                if base is None:
                    base = (pages, rss)
                elif pages > base[0]:
                    growth = f"{(rss - base[1]) / (pages - base[0]):8.1f}"
                print(f"{name:<28} {count:>6} {pages:>6} {rss / 1024:8.1f} {growth:>8}", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
