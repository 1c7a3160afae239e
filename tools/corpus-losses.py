#!/usr/bin/env python3
"""Converts every PDF of the developer corpus with folvane-convert and tallies what the
exit status and the warnings say: complete (0), written with losses (3), failed (1), and
the losses named. Usage: corpus-losses.py [--format rtf] [--timeout 300] [BUILD_BIN_DIR]"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("bin", nargs="?", default=os.path.join(here, "..", "build", "bin"))
parser.add_argument("--format", default="rtf")
parser.add_argument("--timeout", type=int, default=300)
parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus-dev"))
args = parser.parse_args()

tool = os.path.join(args.bin, "folvane-convert")
statuses = collections.Counter()
kinds = collections.Counter()
with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    for folder, _, files in sorted(os.walk(args.corpus)):
        for name in sorted(files):
            if not name.endswith(".pdf"):
                continue
            pdf = os.path.join(folder, name)
            out = os.path.join(work, "out." + args.format)
            try:
                done = subprocess.run([tool, "--quiet", "--format", args.format, "-o", out, pdf], env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      timeout=args.timeout)
                status = done.returncode
                warnings = [line for line in done.stderr.splitlines() if "warning:" in line]
            except subprocess.TimeoutExpired:
                status, warnings = "timeout", []
            statuses[status] += 1
            for line in warnings:
                text = line.split("warning: ", 1)[1]
                kind = ("unreadable pages" if "could not be read" in text else
                        "picture-only pages" if "picture only" in text else
                        "pictures not written" if "picture" in text else "beyond the format's limits")
                kinds[kind] += 1
            rel = os.path.relpath(pdf, args.corpus)
            print(f"{rel}: status {status}" + ("".join("\n    " + w.split("warning: ", 1)[1] for w in warnings)),
                  flush=True)
print("statuses: " + ", ".join(f"{k}={v}" for k, v in sorted(statuses.items(), key=str)))
print("losses: " + (", ".join(f"{k}={v}" for k, v in sorted(kinds.items())) or "none"))
