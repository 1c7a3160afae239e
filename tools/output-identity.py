#!/usr/bin/python3
"""output-identity: converts every developer-corpus PDF to each of several formats and keeps
the outputs, so that a change meant only for speed can be shown to leave every output
byte-identical.

  tools/output-identity.py --keep DIR [--converter build-rel/bin/folvane-convert]
                           [--formats epub,doc,xls,txt] [-j N] [FILE.pdf...]
  tools/output-identity.py --compare DIR_A DIR_B [--noise DIR_A2]

--keep writes DIR/<folder>-<name>.<format> per file and format (EPUB archives are stored as
their members' bytes one after another, each under its name, so that archive timestamps do
not count, and each book's random identifier is blanked) and DIR/status.txt with each
conversion's exit status; DIR/times.txt has each conversion's processor seconds.
--compare lists every output whose bytes differ, or that exists on one side only, and exits
1 when any does. DOC and XLS files carry their creation time: with --noise DIR_A2 (a second
--keep run of the same build as DIR_A), the bytes that differ between DIR_A and DIR_A2, and
their neighbours within a time stamp's width, are ignored when comparing DIR_A with DIR_B.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(SOURCE, "..", "shared", "corpus-dev")


def corpus_files():
    files = []
    for folder in sorted(os.listdir(CORPUS)):
        path = os.path.join(CORPUS, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith(".pdf"):
                files.append(os.path.join(path, name))
    return files


def output_name(pdf):
    folder = os.path.basename(os.path.dirname(pdf))
    return folder + "-" + os.path.splitext(os.path.basename(pdf))[0]


def flatten_epub(path):
    """An EPUB's members, name and bytes, in archive order: timestamps left out."""
    parts = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            parts.append(b"== " + info.filename.encode() + b"\n")
            parts.append(archive.read(info))
    return re.sub(rb"urn:uuid:[0-9A-Fa-f-]{36}", b"urn:uuid:-", b"".join(parts))


def convert(converter, pdf, fmt, keep):
    base = output_name(pdf)
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out." + fmt)
        process = subprocess.Popen([converter, "--format", fmt, "--quiet", "-o", out, pdf],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, wait_status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(wait_status)
        status = process.returncode
        seconds = usage.ru_utime + usage.ru_stime
        data = b""
        if os.path.isfile(out):
            if fmt == "epub":
                try:
                    data = flatten_epub(out)
                except zipfile.BadZipFile:
                    with open(out, "rb") as stream:
                        data = stream.read()
            else:
                with open(out, "rb") as stream:
                    data = stream.read()
        with open(os.path.join(keep, base + "." + fmt), "wb") as stream:
            stream.write(data)
    return f"{base}.{fmt} {status}", f"{base}.{fmt} {seconds:.2f}"


def keep(args):
    os.makedirs(args.keep, exist_ok=True)
    files = args.files or corpus_files()
    formats = args.formats.split(",")
    jobs = [(pdf, fmt) for pdf in files for fmt in formats]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda job: convert(args.converter, job[0], job[1], args.keep), jobs))
    lines = [status for status, _ in results]
    with open(os.path.join(args.keep, "status.txt"), "w") as stream:
        stream.write("\n".join(sorted(lines)) + "\n")
    with open(os.path.join(args.keep, "times.txt"), "w") as stream:
        stream.write("\n".join(sorted(times for _, times in results)) + "\n")
    print(f"{len(lines)} outputs kept in {args.keep}")
    return 0


def read(path):
    with open(path, "rb") as stream:
        return stream.read()


def compare(first, second, noise):
    names = sorted((set(os.listdir(first)) | set(os.listdir(second))) - {"times.txt"})
    differing = []
    ignored = 0
    for name in names:
        a = os.path.join(first, name)
        b = os.path.join(second, name)
        if not (os.path.isfile(a) and os.path.isfile(b)):
            differing.append(name + " (one side only)")
            continue
        one, two = read(a), read(b)
        if one == two:
            continue
        again = read(os.path.join(noise, name)) if noise and os.path.isfile(os.path.join(noise, name)) else None
        if again is not None and len(one) == len(two) == len(again):
            # A time stamp is up to eight bytes wide, and two runs may share some of its
            # bytes: a byte within seven of one that moved between the two runs is noise.
            noisy = set()
            for i in range(len(one)):
                if one[i] != again[i]:
                    noisy.update(range(i - 7, i + 8))
            moving = [i for i in range(len(one)) if one[i] != two[i]]
            if all(i in noisy for i in moving):
                ignored += len(moving)
                continue
        differing.append(name)
    for name in differing:
        print("differs:", name)
    print(f"{len(names)} files compared, {len(differing)} differ ({ignored} bytes of time stamps ignored)")
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--formats", default="epub,doc,xls,txt")
    parser.add_argument("--keep")
    parser.add_argument("--compare", nargs=2)
    parser.add_argument("--noise")
    parser.add_argument("-j", "--jobs", type=int, default=3)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.compare:
        return compare(*args.compare, args.noise)
    if args.keep:
        return keep(args)
    parser.error("give --keep DIR or --compare DIR_A DIR_B")
    return 2


if __name__ == "__main__":
    sys.exit(main())
