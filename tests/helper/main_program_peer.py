#!/usr/bin/python3
"""Plays the main program's side of the printer pipes for one job, from the protocol alone:
serves the Preprocess, Progress and Printer Client pipes in FOLDER, reads the job identity,
sends the go byte and the output path, reads the progress records until the final one, and
waits for the Printer Client connection. Prints what it received, one fact a line.

Usage: main_program_peer.py FOLDER OUTPUT_PDF [--not-mine]
The sockets exist when the line "listening" has been printed. --not-mine: the job is not
the one this program printed, so it hangs up without an answer, as the main program does,
and reports whether the helper still signals on the Printer Client pipe ("printer client
connected") or not within three seconds ("printer client left alone").
"""
import os
import socket
import struct
import sys


def listen(folder, name):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    server.bind(path)
    server.listen(1)
    server.settimeout(60)
    return server


def main():
    folder, output = sys.argv[1], sys.argv[2]
    os.makedirs(folder, mode=0o700, exist_ok=True)
    pre = listen(folder, "Brenvik PDF Printer Preprocess")
    progress = listen(folder, "Brenvik PDF Printer Progress")
    client = listen(folder, "Brenvik PDF Printer Printer Client")
    print("listening", flush=True)
    connection, _ = pre.accept()
    connection.settimeout(60)
    identity = connection.recv(65536).decode("utf-16-le").split("\0")[0]
    print("identity=" + identity, flush=True)
    if "--not-mine" in sys.argv[3:]:
        connection.close()
        client.settimeout(3)
        try:
            client.accept()[0].close()
            print("printer client connected", flush=True)
        except socket.timeout:
            print("printer client left alone", flush=True)
        return
    connection.send(b"\x01")
    connection.send((output + "\0").encode("utf-16-le"))
    reporter, _ = progress.accept()
    reporter.settimeout(60)
    while True:
        record = reporter.recv(64)
        if not record:
            print("progress closed", flush=True)
            break
        if len(record) != 12:
            print("progress record of %d bytes" % len(record), flush=True)
            break
        finished, page, total = record[0], *struct.unpack_from("<ii", record, 4)
        print("progress %d %d %d" % (finished, page, total), flush=True)
        if finished:
            break
    done, _ = client.accept()
    print("printer client connected", flush=True)
    done.close()
    connection.close()


main()
