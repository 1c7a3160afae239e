#!/usr/bin/python3
"""Writes small test images without any imaging library: make_images.py KIND PATH W H [W H]...
KIND png writes one RGB PNG of the first size; KIND tiff writes one uncompressed RGB TIFF
per size (PATH.N.tif), to be joined with tiffcp."""
import struct
import sys
import zlib


def pixels(width, height):
    return b"".join(bytes(((x * 255) // max(1, width - 1), (y * 255) // max(1, height - 1), 128)) * 1
                    for y in range(height) for x in range(width))


def png(path, width, height):
    raw = pixels(width, height)
    rows = b"".join(b"\0" + raw[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)


def tiff(path, width, height):
    raw = pixels(width, height)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, len(raw)), (284, 3, 1, 1)]
    ifd_size = 2 + 12 * len(entries) + 4
    bits_at = 8 + ifd_size
    data_at = bits_at + 6
    out = struct.pack("<2sHI", b"II", 42, 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_at
        if tag == 273:
            value = data_at
        if kind == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0) + struct.pack("<3H", 8, 8, 8) + raw
    open(path, "wb").write(out)


kind, path = sys.argv[1], sys.argv[2]
sizes = [int(v) for v in sys.argv[3:]]
if kind == "png":
    png(path, sizes[0], sizes[1])
else:
    for i in range(0, len(sizes), 2):
        tiff("%s.%d.tif" % (path, i // 2), sizes[i], sizes[i + 1])
