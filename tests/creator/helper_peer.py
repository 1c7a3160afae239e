#!/usr/bin/python3
"""Plays the printer's conversion program against the printing task, from the protocol
alone: identity first, go byte, output path, progress records, stop event, Printer Client.

Usage: helper_peer.py FOLDER IDENTITY MODE
FOLDER is the private IPC folder; MODE is one of
  ok          convert three pages, write the PDF, connect the Printer Client
  nopdf       as ok, but write no PDF
  stopbefore  expect the go byte 0 and no path
  stopduring  after the first page wait for the stop event, signal it, drop the job
  gone        end after the first page without a finished record
  short       send a progress message of 5 bytes
Prints what it received, one fact a line.
"""
import os
import socket
import struct
import sys
import time

PDF = b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n"


def connect(folder, name):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    sock.connect(os.path.join(folder, name))
    return sock


def main():
    folder, identity, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        pre = connect(folder, "Brenvik PDF Printer Preprocess")
    except OSError:
        print("no task listens", flush=True)
        return 0
    pre.send((identity + "\0").encode("utf-16-le"))
    try:
        go = pre.recv(16)
    except ConnectionResetError:
        go = b""
    print("go=" + go.hex(), flush=True)
    if go != b"\x01":
        pre.settimeout(5)
        then = pre.recv(16)
        print("then=" + ("EOF" if not then else then.hex()), flush=True)
        return 0
    path = pre.recv(65536).decode("utf-16-le").split("\0")[0]
    print("path=" + path, flush=True)
    progress = connect(folder, "Brenvik PDF Printer Progress")
    if mode == "short":
        progress.send(b"\x00\x00\x00\x00\x01")
        time.sleep(0.5)
        return 0
    progress.send(struct.pack("<B3xii", 0, 1, 3))
    if mode == "gone":
        return 0
    if mode == "stopduring":
        event = os.path.join(folder, "Folvane Helper Stop Signal.evt")
        for _ in range(200):
            if os.path.exists(event):
                break
            time.sleep(0.05)
        ev = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        ev.connect(event)
        ev.send(b"\x01")
        ev.close()
        print("stop signalled", flush=True)
        return 0
    progress.send(struct.pack("<B3xii", 0, 2, 3))
    progress.send(struct.pack("<B3xii", 0, 3, 3))
    if mode != "nopdf":
        with open(path, "wb") as out:
            out.write(PDF)
    progress.send(struct.pack("<B3xii", 1, 0, 0))
    connect(folder, "Brenvik PDF Printer Printer Client").close()
    print("finished", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
