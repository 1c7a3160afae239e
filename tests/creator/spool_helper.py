#!/usr/bin/python3
"""Stands in for the printer helper in tests, written from the spool-file and pipe layouts
alone. Started by the virtual printer as: spool_helper.py SPOOL_FILE JOB_NAME, with the
job identity in FOLVANE_PRINT_JOB_ID.

It checks the spool file (header, device modes, one EMF per page with header, a picture
record and the end record), writes what it found to $SPOOL_REPORT, then serves the job
over the pipes: identity, go byte, path, one progress record per page, a PDF whose pages
have the EMF frames' sizes, the finished record and the Printer Client connection."""
import os
import socket
import struct
import sys


def fail(text):
    with open(os.environ["SPOOL_REPORT"], "a") as report:
        report.write("ERROR " + text + "\n")
    sys.exit(1)


def read_spool(path):
    data = open(path, "rb").read()
    version, size, doc_offset, _ = struct.unpack_from("<4I", data, 0)
    if size <= 8 or size > len(data) or not 16 <= doc_offset < size:
        fail("bad spool header")
    name = data[doc_offset:size].decode("utf-16-le").split("\0")[0]
    pages, devmodes, pos = [], 0, size
    resolution = (0, 0)
    while pos < len(data):
        kind, length = struct.unpack_from("<2I", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            fail("record cut short")
        if kind == 3:
            if struct.unpack_from("<H", body, 68)[0] != 220:
                fail("devmode size")
            devmodes += 1
            quality, = struct.unpack_from("<h", body, 90)
            yres, = struct.unpack_from("<h", body, 96)
            resolution = (quality, yres) if yres > 0 else (0, 0)
        elif kind == 12:
            itype, nsize = struct.unpack_from("<2I", body, 0)
            right, bottom = struct.unpack_from("<2i", body, 32)
            signature, _, nbytes = struct.unpack_from("<3I", body, 40)
            if itype != 1 or signature != 0x464D4520 or nbytes != length:
                fail("bad EMF header")
            kinds, at = [], 0
            while at < length:
                t, n = struct.unpack_from("<2I", body, at)
                if n < 8 or at + n > length:
                    fail("bad EMF record")
                kinds.append(t)
                at += n
            if kinds[-1] != 14 or 81 not in kinds:
                fail("EMF records %r" % kinds)
            width, height = right * 0.01 / 25.4 * 72, bottom * 0.01 / 25.4 * 72
            # The spool format's rule: a device size within 1 mm of the frame gives the size.
            cx, cy = struct.unpack_from("<2i", body, 72)
            if resolution[0] > 0:
                device_x = round(cx * 2540 / resolution[0])
                device_y = round(cy * 2540 / resolution[1])
                if abs(device_x - right) < 100 and abs(device_y - bottom) < 100:
                    width, height = cx * 72 / resolution[0], cy * 72 / resolution[1]
            pages.append((width, height))
        else:
            fail("unknown record %d" % kind)
        pos += 8 + length
    return name, devmodes, pages


def write_pdf(path, pages):
    objects = ["<</Type/Catalog/Pages 2 0 R>>",
               "<</Type/Pages/Count %d/Kids[%s]>>" % (len(pages), " ".join("%d 0 R" % (3 + i) for i in range(len(pages))))]
    for width, height in pages:
        objects.append("<</Type/Page/Parent 2 0 R/MediaBox[0 0 %.2f %.2f]>>" % (width, height))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(path, "wb").write(out)


def connect(name):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    sock.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "brenvik", name))
    return sock


def main():
    spool, job = sys.argv[1], sys.argv[2]
    name, devmodes, pages = read_spool(spool)
    with open(os.environ["SPOOL_REPORT"], "a") as report:
        report.write("job=%s doc=%s devmodes=%d pages=%s\n"
                     % (job, name, devmodes, ";".join("%.2fx%.2f" % p for p in pages)))
    pre = connect("Brenvik PDF Printer Preprocess")
    pre.send((os.environ.get("FOLVANE_PRINT_JOB_ID", "") + "\0").encode("utf-16-le"))
    if pre.recv(16) != b"\x01":
        return 0
    path = pre.recv(65536).decode("utf-16-le").split("\0")[0]
    progress = connect("Brenvik PDF Printer Progress")
    for number in range(1, len(pages) + 1):
        progress.send(struct.pack("<B3xii", 0, number, len(pages)))
    write_pdf(path, pages)
    progress.send(struct.pack("<B3xii", 1, 0, 0))
    connect("Brenvik PDF Printer Printer Client").close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
