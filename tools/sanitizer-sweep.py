#!/usr/bin/python3
"""Converts every PDF of the developer corpus (and of any folder or file given) into every
output format with the sanitizer build's folvane-convert, and lists each sanitizer
report, crash, time-out and memory blow-up. Exit status 1 when anything was found.

  tools/sanitizer-sweep.py [--converter build/bin/folvane-convert] [--formats doc,rtf,...]
                           [--jobs 3] [--page-seconds 60] [--out sweep-out] [PATH...]

A conversion may take --page-seconds per page (at least two minutes in all) and 1 GB of
memory; above either it is a finding. Each conversion runs in its own process group, which
is killed whole at its time-out. The reports are kept under --out, one file per finding."""

import argparse
import concurrent.futures
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

import corpus_files

FORMATS = ["doc", "rtf", "xls", "epub", "mobi", "html", "txt", "jpeg", "tiff", "ppt"]
EXTENSIONS = {"jpeg": "jpg", "tiff": "tif"}
REPORT = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|"
                    r"ERROR: ThreadSanitizer|AddressSanitizer:DEADLYSIGNAL")
MEMORY_LIMIT_KB = 1024 * 1024


def page_count(path):
    try:
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, errors="replace", timeout=60).stdout
        match = re.search(r"^Pages:\s+(\d+)", info, re.M)
        return int(match.group(1)) if match else 1
    except (OSError, subprocess.TimeoutExpired):
        return 1


def inputs(paths):
    if not paths:
        return [f for f in corpus_files.default_files() if os.path.exists(f)]
    found = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                found.extend(os.path.join(folder, n) for n in sorted(names) if n.lower().endswith(".pdf"))
        else:
            found.append(path)
    return found


def convert(converter, pdf, fmt, seconds, scratch):
    output = os.path.join(scratch, "%s.%s" % (os.path.basename(pdf), EXTENSIONS.get(fmt, fmt)))
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=1:allocator_may_return_null=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1"
    with tempfile.TemporaryFile() as errors:
        started = time.monotonic()
        child = subprocess.Popen([converter, "--format", fmt, "--quiet", "-o", output, pdf], stdout=subprocess.DEVNULL,
                                 stderr=errors, stdin=subprocess.DEVNULL, env=env, start_new_session=True)
        timed_out = threading.Event()

        def stop():
            timed_out.set()
            # What it was doing goes into the report, for a hang that may not recur.
            errors.write(("\nthread stacks at the time-out:\n" + corpus_files.thread_stacks(child.pid)).encode())
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(seconds, stop)
        timer.start()
        _, status, usage = os.wait4(child.pid, 0)
        timer.cancel()
        child.returncode = os.waitstatus_to_exitcode(status)
        elapsed = time.monotonic() - started
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace")
    if os.path.exists(output):
        os.remove(output)
    findings = []
    if timed_out.is_set():
        findings.append("time-out after %d s" % seconds)
    elif REPORT.search(text):
        findings.append("sanitizer report")
    elif child.returncode < 0 or child.returncode in (134, 139, 255) or child.returncode > 128:
        findings.append("crash (exit %d)" % child.returncode)
    if usage.ru_maxrss > MEMORY_LIMIT_KB:
        findings.append("memory %d MB" % (usage.ru_maxrss // 1024))
    return findings, child.returncode, elapsed, usage.ru_maxrss, text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(corpus_files.SOURCE, "build", "bin", "folvane-convert"))
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--page-seconds", type=int, default=60)
    parser.add_argument("--out", default="sweep-out")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    if not os.access(args.converter, os.X_OK):
        sys.exit("no converter at %s (build folvane-convert with -DFOLVANE_SANITIZE=ON)" % args.converter)
    formats = [f for f in args.formats.split(",") if f]
    os.makedirs(args.out, exist_ok=True)
    files = inputs(args.paths)
    work = [(pdf, fmt) for pdf in files for fmt in formats]
    pages = {pdf: page_count(pdf) for pdf in files}
    found = 0
    with tempfile.TemporaryDirectory() as scratch, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = {pool.submit(convert, args.converter, pdf, fmt, max(120, args.page_seconds * pages[pdf]), scratch):
                (pdf, fmt) for pdf, fmt in work}
        for done, job in enumerate(concurrent.futures.as_completed(jobs), 1):
            pdf, fmt = jobs[job]
            findings, code, elapsed, peak, text = job.result()
            line = "%4d/%d %-5s %s: exit %d, %.1f s, %d MB" % (done, len(work), fmt, pdf, code, elapsed, peak // 1024)
            if findings:
                found += 1
                name = "%s.%s.txt" % (os.path.basename(pdf), fmt)
                with open(os.path.join(args.out, name), "w") as report:
                    report.write("%s\n%s\n\n%s" % (line, ", ".join(findings), text))
                print("FINDING " + line + ": " + ", ".join(findings), flush=True)
            else:
                print(line, flush=True)
    print("%d conversions, %d findings%s" % (len(work), found, " (reports in %s)" % args.out if found else ""))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
