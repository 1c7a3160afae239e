#!/usr/bin/env python3
"""Words of folvane-convert's TXT export against pdftotext's, per file and as a median F1.

usage: text-f1.py FOLVANE-CONVERT FILE.pdf... [--details]
"""
import collections
import os
import re
import statistics
import subprocess
import sys
import tempfile


def words(text):
    return collections.Counter(w.lower() for w in re.findall(r"[0-9A-Za-z\u0080-\uffff]+", text))


def main():
    args = [a for a in sys.argv[1:] if a != "--details"]
    details = "--details" in sys.argv
    if len(args) < 2:
        print(__doc__)
        return 2
    tool, files = args[0], args[1:]
    scores = []
    with tempfile.TemporaryDirectory() as folder:
        for pdf in files:
            out = os.path.join(folder, "out.txt")
            subprocess.run([tool, "--quiet", "--format", "txt", "-o", out, pdf], capture_output=True)
            if not os.path.exists(out):
                print(f"{pdf}: no output")
                continue
            ours = words(open(out, "rb").read().decode("utf-16"))
            ref = words(subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True)
                        .stdout.decode("utf-8", "replace"))
            common = sum((ours & ref).values())
            precision = common / max(1, sum(ours.values()))
            recall = common / max(1, sum(ref.values()))
            f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
            scores.append(f1)
            print(f"{pdf}: F1 {f1:.4f} precision {precision:.4f} recall {recall:.4f}")
            if details:
                print("  missing:", (ref - ours).most_common(15))
                print("  extra:  ", (ours - ref).most_common(15))
            os.remove(out)
    if scores:
        print(f"files={len(scores)} median_f1={statistics.median(scores):.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
