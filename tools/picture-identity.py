#!/usr/bin/python3
"""picture-identity: for two folders kept by tools/output-identity.py, shows that every
kept EPUB that differs differs only in how its PNG pictures are compressed: the same
members in the same order, every member that is not a PNG byte-identical, and every PNG
member decoding to the same pixels (width, height and the red, green, blue and alpha of
each pixel). Prints each changed picture's size before and after and the totals.
  tools/picture-identity.py DIR_A DIR_B
Exits 1 when any kept output differs otherwise (other formats, other members, or pixels).
The run's own bookkeeping (status.log, whose byte counts follow the pictures, and the DONE
marker) is left out.
The PNG reader is written here (zlib and the five row filters; bit depths 1 to 8 and 16,
every colour type, palette and key transparency; no interlacing), so nothing outside the
standard library is needed.
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def records(data):
    """The (name, content) records of a kept EPUB or DOC, in order."""
    out, at = [], 0
    while at < len(data):
        end = data.index(b"\n", at)
        name = data[at:end].decode()
        size_end = data.index(b"\n", end + 1)
        size = int(data[end + 1:size_end])
        out.append((name, data[size_end + 1:size_end + 1 + size]))
        at = size_end + 1 + size + 1
    return out


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """(width, height, RGBA bytes) of a non-interlaced PNG."""
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG")
    at, idat, palette, trns = 8, b"", None, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if interlace:
        raise ValueError("interlaced PNG")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits_per_pixel = channels * depth
    row_bytes = (width * bits_per_pixel + 7) // 8
    step = max(1, bits_per_pixel // 8)
    raw = zlib.decompress(idat)
    rows, previous, at = [], bytearray(row_bytes), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + row_bytes])
        at += 1 + row_bytes
        for i in range(row_bytes):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
        rows.append(line)
        previous = line
    out = bytearray()
    maximum = (1 << depth) - 1
    for line in rows:
        samples = []
        if depth < 8:
            for byte in line:
                for shift in range(8 - depth, -1, -depth):
                    samples.append((byte >> shift) & maximum)
            samples = samples[:width * channels]
        elif depth == 8:
            samples = list(line)
        else:
            samples = [line[i] << 8 | line[i + 1] for i in range(0, len(line), 2)]
        for x in range(width):
            s = samples[x * channels:(x + 1) * channels]
            if colour == 3:
                r, g, b = palette[s[0]]
                a = trns[s[0]] if trns is not None and s[0] < len(trns) else 255
            else:
                scaled = [v * 255 // maximum if depth <= 8 else v >> 8 for v in s]
                if colour in (0, 4):
                    r = g = b = scaled[0]
                else:
                    r, g, b = scaled[:3]
                a = scaled[-1] if colour in (4, 6) else 255
                if trns is not None and colour in (0, 2):
                    key = struct.unpack(">%dH" % (len(trns) // 2), trns)
                    if tuple(s) == key:
                        a = 0
            out += bytes((r, g, b, a))
    return width, height, bytes(out)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    first, second = sys.argv[1:]
    names = sorted((set(os.listdir(first)) | set(os.listdir(second))) - {"status.log", "DONE"})
    failures, pictures, before, after = 0, 0, 0, 0
    for name in names:
        a, b = os.path.join(first, name), os.path.join(second, name)
        if not (os.path.exists(a) and os.path.exists(b)):
            print("missing on one side:", name)
            failures += 1
            continue
        data_a, data_b = open(a, "rb").read(), open(b, "rb").read()
        if data_a == data_b:
            continue
        if not name.endswith(".epub"):
            print("differs (not an EPUB):", name)
            failures += 1
            continue
        members_a, members_b = records(data_a), records(data_b)
        if [m[0] for m in members_a] != [m[0] for m in members_b]:
            print("members differ:", name)
            failures += 1
            continue
        for (member, x), (_, y) in zip(members_a, members_b):
            if x == y:
                continue
            if not (x.startswith(SIGNATURE) and y.startswith(SIGNATURE)):
                print("differs (not a picture): %s %s" % (name, member))
                failures += 1
                continue
            if decode_png(x) != decode_png(y):
                print("pixels differ: %s %s" % (name, member))
                failures += 1
                continue
            pictures += 1
            before += len(x)
            after += len(y)
            print("same pixels: %s %s %d -> %d bytes" % (name, member, len(x), len(y)))
    print("%d pictures compressed differently with the same pixels (%d -> %d bytes); %d other differences"
          % (pictures, before, after, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
