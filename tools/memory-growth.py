#!/usr/bin/python3
"""memory-growth: shows whether a conversion's peak memory grows with the page count. Each
file is repeated 1, 2, 4 (see --copies) times into one longer document (qpdf --pages), and
bench/convert-bench converts each to EPUB and DOC in a process of its own.

  tools/memory-growth.py [--bench build-rel/bin/convert-bench] [--copies 1,2,4] FILE.pdf...
  tools/memory-growth.py --formats epub,doc,rtf,mobi,html,xls
                         [--converter build-rel/bin/folvane-convert] [--workers N] FILE.pdf...

Per file and copy count it prints the pages, the peak resident memory (MB) and the growth
per added page against the single copy (KB per page). With --formats each format is
converted by folvane-convert in a process of its own and gets its own rows. A growth per
page of a few KB is what stays per page by design (the page tree read at open, the DOC
writer's character and paragraph runs and drawing shapes, the EPUB's page anchors); the
writers' text goes to scratch files. Tens of KB per page mean something holds every page.
The page workers' number follows the page count unless --workers fixes it; with more
workers more pages are held ahead, so --workers 1 shows what the writers keep.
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


def peak_rss_kib(command, ok=(0,)):
    """Peak RSS of one process (/usr/bin/time %M), in KiB; None on failure."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True, text=True)
    if result.returncode not in ok:
        return None
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=os.path.join(SOURCE, "build-rel", "bin", "convert-bench"))
    parser.add_argument("--copies", default="1,2,4")
    parser.add_argument("--formats", help="comma-separated folvane-convert formats, each in its own process")
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--workers", type=int, help="page workers of folvane-convert (default: its own choice)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    copies = [int(c) for c in args.copies.split(",")]
    status = 0
    with tempfile.TemporaryDirectory(prefix="memory-growth-") as folder:
        formats = args.formats.split(",") if args.formats else [None]
        print(f"{'file':<28} {'format':>6} {'copies':>6} {'pages':>6} {'peak MB':>8} {'KB/page':>8}")
        for path in args.files:
            name = os.path.splitext(os.path.basename(path))[0]
            longer = {}
            for count in copies:
                longer[count] = os.path.join(folder, f"{name}-{count}.pdf")
                subprocess.run(["qpdf", "--empty", "--pages"] + [path] * count + ["--", longer[count]], check=True)
            for form in formats:
                base = None
                for count in copies:
                    pages = page_count(longer[count])
                    if form is None:
                        rss = peak_rss_kib([args.bench, longer[count]])
                    else:
                        # 3: written, with losses listed (pictures only, unreadable pages).
                        out = os.path.join(folder, "out." + form)
                        workers = ["--workers", str(args.workers)] if args.workers else []
                        rss = peak_rss_kib([args.converter, "--format", form, "--quiet"] + workers +
                                           ["-o", out, longer[count]], ok=(0, 3))
                    shown = form or "both"
                    if rss is None:
                        print(f"{name:<28} {shown:>6} {count:>6} {pages:>6}   failed")
                        status = 1
                        continue
                    growth = ""
                    if base is None:
                        base = (pages, rss)
                    elif pages > base[0]:
                        growth = f"{(rss - base[1]) / (pages - base[0]):8.1f}"
                    print(f"{name:<28} {shown:>6} {count:>6} {pages:>6} {rss / 1024:8.1f} {growth:>8}", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
