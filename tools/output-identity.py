#!/usr/bin/python3
"""output-identity: converts every developer-corpus PDF to EPUB, DOC and text and keeps the
outputs in a form that two runs can be compared byte for byte, so that a change meant only to
make the conversion faster can be shown to leave every output as it was.

  tools/output-identity.py [--converter build-rel/bin/folvane-convert] [--jobs 3]
                           [--workers N] [--formats epub,doc,txt] --keep DIR [FILE.pdf...]
  tools/output-identity.py --compare DIR_A DIR_B

What varies from run to run is masked, nothing else: the book's random UUID in the EPUB,
the creation time in the DOC's file information block and the file times in its property
sets, the RTF's creation and revision times, the MOBI's database times and unique id. The EPUB is kept as its members (name and content, in archive order), the DOC as its
compound-file streams (name and content, in directory order), the XLS like the DOC, the RTF,
MOBI and the text as written. The exit
status of each conversion is kept too. --workers passes the number of page workers to the
converter (its default: one per core), so that one worker and several can be compared.
--formats takes any of epub, doc, txt, rtf, xls, mobi. --compare lists every file whose kept output differs
and exits 1 when any does.

To keep a build's outputs for later, copy its whole bin folder and pass the copy's
converter: the converter finds its plug-ins and recognition data beside itself, so the
program copied alone converts some files differently.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import olefile

from corpus_files import CORPUS, SOURCE, default_files, thread_stacks
FORMATS = ("epub", "doc", "txt")
RTF_TIMES = re.compile(rb"\\(creatim|revtim)\\yr\d+\\mo\d+\\dy\d+\\hr\d+\\min\d+\\sec\d+")
UUID = re.compile(rb"urn:uuid:[0-9A-Fa-f-]{36}")
FIB_DATE_OFFSET = 850
FILETIME_PROPERTY = re.compile(rb"\x40\x00\x00\x00.{8}", re.S)


def record(name, data):
    return name.encode() + b"\n" + str(len(data)).encode() + b"\n" + data + b"\n"


def normal_epub(path):
    out = b""
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            out += record(info.filename, UUID.sub(b"urn:uuid:-", archive.read(info)))
    return out


def normal_doc(path):
    out = b""
    with olefile.OleFileIO(path) as ole:
        for entry in ole.listdir(streams=True, storages=False):
            data = ole.openstream(entry).read()
            name = "/".join(entry)
            if name == "WordDocument" and len(data) >= FIB_DATE_OFFSET + 8:
                data = data[:FIB_DATE_OFFSET] + bytes(8) + data[FIB_DATE_OFFSET + 8:]
            elif name.endswith("SummaryInformation"):
                data = FILETIME_PROPERTY.sub(b"\x40\x00\x00\x00" + bytes(8), data)
            out += record(name, data)
    return out


def normal_rtf(path):
    with open(path, "rb") as source:
        return RTF_TIMES.sub(rb"\\\1", source.read())


def normal_mobi(path):
    with open(path, "rb") as source:
        data = bytearray(source.read())
    # The Palm database's creation and modification times; record 0's MOBI unique id.
    if len(data) >= 86:
        data[36:44] = bytes(8)
        record0 = int.from_bytes(data[78:82], "big")
        if len(data) >= record0 + 36:
            data[record0 + 32:record0 + 36] = bytes(4)
    return bytes(data)


def convert(converter, pdf, keep, formats=FORMATS, workers=None):
    inside = pdf.startswith(CORPUS + os.sep)
    stem = (os.path.relpath(pdf, CORPUS).replace(os.sep, "_") if inside else os.path.basename(pdf))[:-4]
    lines = []
    with tempfile.TemporaryDirectory(prefix="output-identity-") as folder:
        for kind in formats:
            target = os.path.join(folder, "out." + kind)
            command = [converter, "--format", kind, "--quiet", "-o", target, pdf]
            if workers is not None:
                command[1:1] = ["--workers", str(workers)]
            child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                status = child.wait(timeout=600)
            except subprocess.TimeoutExpired:
                status = "timeout"
                # What it was doing is kept beside the outputs, for a hang that may not recur.
                with open(os.path.join(keep, "%s.%s.stacks" % (stem, kind)), "w") as out:
                    out.write(thread_stacks(child.pid))
                child.kill()
                child.wait()
            data = b""
            if os.path.exists(target):
                try:
                    data = {"epub": normal_epub, "doc": normal_doc, "xls": normal_doc, "rtf": normal_rtf,
                            "mobi": normal_mobi}.get(
                        kind, lambda p: open(p, "rb").read())(target)
                except Exception as error:  # an unreadable output is kept as its error
                    data = ("unreadable: %s" % error).encode()
            with open(os.path.join(keep, "%s.%s" % (stem, kind)), "wb") as out:
                out.write(data)
            lines.append("%s %s status=%s bytes=%d" % (stem, kind, status, len(data)))
    return lines


def compare(first, second):
    names = sorted(set(os.listdir(first)) | set(os.listdir(second)))
    differing = []
    for name in names:
        a, b = os.path.join(first, name), os.path.join(second, name)
        if not (os.path.exists(a) and os.path.exists(b)):
            differing.append(name + " (missing on one side)")
            continue
        with open(a, "rb") as fa, open(b, "rb") as fb:
            if fa.read() != fb.read():
                differing.append(name)
    for name in differing:
        print("differs:", name)
    print("%d of %d kept outputs differ" % (len(differing), len(names)))
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--converter", default=os.path.join(SOURCE, "build-rel", "bin", "folvane-convert"))
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--keep")
    parser.add_argument("--compare", nargs=2, metavar="DIR")
    parser.add_argument("--workers", type=int)
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.compare:
        return compare(*args.compare)
    if not args.keep:
        parser.error("--keep DIR or --compare DIR_A DIR_B is needed")
    os.makedirs(args.keep, exist_ok=True)
    converter = os.path.abspath(args.converter)
    files = [os.path.abspath(f) for f in args.files] or [os.path.abspath(f) for f in default_files()]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        status = []
        formats = [f for f in args.formats.split(",") if f]
        for lines in pool.map(lambda pdf: convert(converter, pdf, args.keep, formats, args.workers), files):
            status.extend(lines)
            print("\n".join(lines), flush=True)
    with open(os.path.join(args.keep, "status.log"), "w") as out:
        out.write("\n".join(status) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
