#!/usr/bin/python3
"""Where a program's resident memory sits at its peak.

Runs a command, reads /proc/PID/smaps every few milliseconds and keeps the reading with
the largest total Rss. Prints that reading grouped by mapping (the program, each shared
library, the heap, anonymous maps, stacks), largest first, and the process's own peak
(VmHWM) for comparison: a short peak between two readings is missed, so the total may
fall a little under VmHWM.

    tools/peak-smaps.py [--interval MS] [--top N] [--per-line] -- COMMAND [ARGS...]

With --per-line the command's output lines are read as it runs (through stdbuf, so a
program writing with stdio flushes each line), and for each line the largest reading
since the line before is printed in one row: total, heap, the program, anonymous maps
and libraries together. A bench that prints a line per file so shows which file takes
the process to its peak, and what the earlier files left resident.
"""

import argparse
import os
import subprocess
import sys
import threading
import time


def read_smaps(pid):
    groups = {}
    name = None
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            for line in smaps:
                fields = line.split()
                if not fields:
                    continue
                if "-" in fields[0] and not fields[0].endswith(":"):
                    name = fields[5] if len(fields) > 5 else "[anon]"
                    if name.startswith("/"):
                        name = os.path.basename(name)
                    continue
                if fields[0] == "Rss:":
                    groups[name] = groups.get(name, 0) + int(fields[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None
    return groups


def read_hwm(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--interval", type=float, default=5.0, help="milliseconds between readings")
    parser.add_argument("--top", type=int, default=25, help="mappings to list")
    parser.add_argument("--per-line", action="store_true", help="the largest reading per output line")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    if args.per_line:
        return per_line(command, args.interval)

    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    best, best_total, hwm = {}, 0, 0
    while process.poll() is None:
        groups = read_smaps(process.pid)
        hwm = read_hwm(process.pid) or hwm
        if groups:
            total = sum(groups.values())
            if total > best_total:
                best, best_total = groups, total
        time.sleep(args.interval / 1000.0)
    if process.returncode != 0:
        print(f"command failed with status {process.returncode}", file=sys.stderr)

    print(f"largest reading: {best_total} KiB; VmHWM at the last reading: {hwm} KiB")
    libraries = sum(kib for name, kib in best.items() if ".so" in name)
    print(f"shared libraries together: {libraries} KiB")
    for name, kib in sorted(best.items(), key=lambda item: -item[1])[: args.top]:
        print(f"{kib:8d}  {name}")
    return process.returncode


def per_line(command, interval):
    process = subprocess.Popen(["stdbuf", "-oL"] + command, stdout=subprocess.PIPE, text=True)
    lock = threading.Lock()
    state = {"best": None, "rows": []}

    def read_lines():
        for line in process.stdout:
            with lock:
                state["rows"].append((line.strip(), state["best"]))
                state["best"] = None

    reader = threading.Thread(target=read_lines)
    reader.start()
    while process.poll() is None:
        groups = read_smaps(process.pid)
        if groups:
            with lock:
                best = state["best"]
                if best is None or sum(groups.values()) > sum(best.values()):
                    state["best"] = groups
        time.sleep(interval / 1000.0)
    reader.join()
    if process.returncode != 0:
        print(f"command failed with status {process.returncode}", file=sys.stderr)

    own = ("[heap]", os.path.basename(command[0]), "[anon]")
    print(f"{'total':>8} {'heap':>8} {'program':>8} {'anon':>8} {'libs':>8}  until the line")
    for line, groups in state["rows"]:
        if not groups:
            continue
        total = sum(groups.values())
        libraries = sum(kib for name, kib in groups.items() if ".so" in name)
        print(f"{total:8d} {groups.get(own[0], 0):8d} {groups.get(own[1], 0):8d} {groups.get(own[2], 0):8d} "
              f"{libraries:8d}  {line[:60]}")
    return process.returncode


if __name__ == "__main__":
    sys.exit(main())
