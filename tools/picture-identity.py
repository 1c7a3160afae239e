#!/usr/bin/python3
"""picture-identity: for two folders kept by tools/output-identity.py, shows that every
kept output that differs differs only in how its PNG pictures are compressed.
An EPUB: the same members in the same order, every member that is not a PNG
byte-identical, and every PNG member decoding to the same pixels (width, height and the
red, green, blue and alpha of each pixel) from the same layout (bit depth, colour type,
interlacing, palette and transparency chunks) at the same resolution.
A DOC: the same streams in the same order, the same number of PNG pictures in each, each
decoding to the same pixels, and the rest of every stream the same once the pictures are
taken out, apart from what their sizes move: each picture's identifier (its 16-byte digest,
written before it and in its store entry) and the 32-bit sizes and offsets whose change is
the summed size change of a run of consecutive pictures; a stream kept at its size (the
document stream is padded to a least size) may gain or lose zero bytes at its end by as
much as its pictures shrank or grew. Its pictures are held to the same layout as an EPUB's.
Prints each changed picture's size before and after and the totals.
  tools/picture-identity.py DIR_A DIR_B
  tools/picture-identity.py A.doc B.doc
Exits 1 when any kept output differs otherwise (other formats, other members, or pixels).
The run's own bookkeeping (status.log, whose byte counts follow the pictures, and the DONE
marker) is left out.
The PNG reader is written here (zlib and the five row filters; bit depths 1 to 8 and 16,
every colour type, palette and key transparency; no interlacing), so nothing outside the
standard library is needed (olefile only to read two DOC files given directly).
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
        for i in range(row_bytes if kind else 0):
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


def png_layout(data):
    """What a PNG's pixels are stored as, apart from its pixels: the header's size, bit
    depth, colour type and interlacing, the palette, the transparency and the resolution
    (pHYs) chunks, as bytes."""
    at, kept = 8, []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind in (b"IHDR", b"PLTE", b"tRNS", b"pHYs"):
            kept.append(kind + data[at + 8:at + 8 + length])
        if kind == b"IEND":
            break
        at += 12 + length
    return kept


def same_picture(x, y):
    """Whether two PNG files hold the same pixels in the same layout."""
    return png_layout(x) == png_layout(y) and decode_png(x) == decode_png(y)


def png_spans(data):
    """(start, end) of each whole PNG file inside `data`, in order."""
    spans, at = [], 0
    while True:
        start = data.find(SIGNATURE, at)
        if start < 0:
            return spans
        at, end = start + 8, None
        while at + 12 <= len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            at += 12 + length
            if kind == b"IEND":
                end = at
                break
        if end is None or end > len(data):
            at = start + 1
            continue
        spans.append((start, end))


def first_difference(x, y, at):
    """The first index from `at` where x and y (of one length) differ, or their length."""
    block = 1 << 12
    while at < len(x) and x[at:at + block] == y[at:at + block]:
        at += block
    while at < len(x) and x[at] == y[at]:
        at += 1
    return min(at, len(x))


def compare_members(name, members_a, members_b, tally):
    """An EPUB's members: those that differ are PNGs with the same pixels."""
    failures = 0
    for (member, x), (_, y) in zip(members_a, members_b):
        if x == y:
            continue
        if not (x.startswith(SIGNATURE) and y.startswith(SIGNATURE)):
            print("differs (not a picture): %s %s" % (name, member))
            failures += 1
        elif not same_picture(x, y):
            print("pixels or layout differ: %s %s" % (name, member))
            failures += 1
        else:
            tally.append((name + " " + member, len(x), len(y)))
    return failures


def compare_streams(name, streams_a, streams_b, tally):
    """A DOC's streams: the same pictures' pixels, the rest the same but for what they move."""
    pictures, rests_a, rests_b = [], [], []
    for (stream, x), (_, y) in zip(streams_a, streams_b):
        spans_x, spans_y = png_spans(x), png_spans(y)
        if len(spans_x) != len(spans_y):
            print("pictures differ in number: %s %s" % (name, stream))
            return 1
        rest_x, rest_y, at_x, at_y = b"", b"", 0, 0
        for (sx, ex), (sy, ey) in zip(spans_x, spans_y):
            pictures.append((stream, x[sx:ex], y[sy:ey], x[max(0, sx - 17):sx - 1], y[max(0, sy - 17):sy - 1]))
            rest_x, rest_y = rest_x + x[at_x:sx], rest_y + y[at_y:sy]
            at_x, at_y = ex, ey
        rests_a.append(rest_x + x[at_x:])
        rests_b.append(rest_y + y[at_y:])
    failures, moves = 0, []
    for number, (stream, x, y, uid_x, uid_y) in enumerate(pictures):
        moves.append(len(y) - len(x))
        if x == y:
            continue
        if not same_picture(x, y):
            print("pixels or layout differ: %s %s picture %d" % (name, stream, number))
            failures += 1
            continue
        tally.append(("%s %s picture %d" % (name, stream, number), len(x), len(y)))
        # Each picture's digest, wherever it is written, stands as its number.
        mark = b"\xffpicture" + number.to_bytes(6, "little")
        rests_a = [r.replace(uid_x, mark) if len(uid_x) == 16 else r for r in rests_a]
        rests_b = [r.replace(uid_y, mark) if len(uid_y) == 16 else r for r in rests_b]
    allowed = {sum(moves[i:j]) for i in range(len(moves)) for j in range(i + 1, len(moves) + 1)} - {0}
    for (stream, whole_x), (_, whole_y), x, y in zip(streams_a, streams_b, rests_a, rests_b):
        if len(x) != len(y) and len(whole_x) == len(whole_y):
            # Padding to the stream's size: the longer rest ends in the zeros its
            # pictures' shrinking left.
            longer, cut = (x, len(x) - len(y)) if len(x) > len(y) else (y, len(y) - len(x))
            if longer[len(longer) - cut:] == bytes(cut):
                x, y = x[:len(y)], y[:len(x)]
        if len(x) != len(y):
            print("differs beside its pictures: %s %s (length)" % (name, stream))
            failures += 1
            continue
        at = first_difference(x, y, 0)
        while at < len(x):
            # A 32-bit little-endian number covering `at` that moved by the size change
            # of a run of consecutive pictures.
            word = next((s for s in range(at, at - 4, -1) if 0 <= s <= len(x) - 4 and
                         int.from_bytes(y[s:s + 4], "little") - int.from_bytes(x[s:s + 4], "little") in allowed),
                        None)
            if word is None:
                print("differs beside its pictures: %s %s at %d" % (name, stream, at))
                failures += 1
                break
            at = first_difference(x, y, word + 4)
    return failures


def doc_file(path):
    """A DOC file's streams as tools/output-identity.py keeps them."""
    import importlib.util
    spec = importlib.util.spec_from_file_location(
        "output_identity", os.path.join(os.path.dirname(os.path.abspath(__file__)), "output-identity.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.normal_doc(path)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    first, second = sys.argv[1:]
    if os.path.isfile(first) and os.path.isfile(second):
        pairs = [(os.path.basename(second), doc_file(first), doc_file(second))]
    else:
        names = sorted((set(os.listdir(first)) | set(os.listdir(second))) - {"status.log", "DONE"})
        pairs = []
        for name in names:
            a, b = os.path.join(first, name), os.path.join(second, name)
            if not (os.path.exists(a) and os.path.exists(b)):
                pairs.append((name, None, None))
                continue
            pairs.append((name, open(a, "rb").read(), open(b, "rb").read()))
    failures, tally = 0, []
    for name, data_a, data_b in pairs:
        if data_a is None:
            print("missing on one side:", name)
            failures += 1
            continue
        if data_a == data_b:
            continue
        if not name.endswith((".epub", ".doc")):
            print("differs (not an EPUB or DOC):", name)
            failures += 1
            continue
        members_a, members_b = records(data_a), records(data_b)
        if [m[0] for m in members_a] != [m[0] for m in members_b]:
            print("members differ:", name)
            failures += 1
            continue
        compare = compare_members if name.endswith(".epub") else compare_streams
        failures += compare(name, members_a, members_b, tally)
    for label, size_a, size_b in tally:
        print("same pixels: %s %d -> %d bytes" % (label, size_a, size_b))
    print("%d pictures compressed differently with the same pixels (%d -> %d bytes); %d other differences"
          % (len(tally), sum(t[1] for t in tally), sum(t[2] for t in tally), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
