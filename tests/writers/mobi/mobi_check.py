#!/usr/bin/python3
"""Independent reader of the MOBI books the writer tests make.

  mobi_check.py book BOOK TEXT_OUT   parse the Palm database and MOBI headers, decompress
                                     every text record into TEXT_OUT, print key=value
                                     lines and "error=..." for every fault found
  mobi_check.py roundtrip FOLDER     decompress every FOLDER/*.out and compare it with
                                     the matching *.in; print "ok=N" or errors

The PalmDOC decompressor follows the published format: 0x00 and 0x09-0x7F literal,
0x01-0x08 a run of that many literal bytes, 0x80-0xBF with the next byte a distance of
11 bits and a length of 3 bits + 3, 0xC0-0xFF a blank and the byte XOR 0x80.
"""
import glob
import os
import struct
import sys


def decompress(data):
    out = bytearray()
    i = 0
    while i < len(data):
        c = data[i]
        i += 1
        if c == 0 or 0x09 <= c <= 0x7F:
            out.append(c)
        elif 1 <= c <= 8:
            if i + c > len(data):
                raise ValueError("literal run past the end")
            out += data[i:i + c]
            i += c
        elif c <= 0xBF:
            if i >= len(data):
                raise ValueError("back-reference cut")
            v = (c << 8) | data[i]
            i += 1
            distance = (v >> 3) & 0x7FF
            length = (v & 7) + 3
            if distance == 0 or distance > len(out):
                raise ValueError("back-reference before the start")
            for _ in range(length):
                out.append(out[-distance])
        else:
            out.append(0x20)
            out.append(c ^ 0x80)
    return bytes(out)


def book(path, text_out):
    errors = []
    data = open(path, "rb").read()
    name = data[0:32].split(b"\0")[0].decode("latin-1")
    btype, creator = data[60:64], data[64:68]
    seed, = struct.unpack(">I", data[68:72])
    count, = struct.unpack(">H", data[76:78])
    offsets = []
    for k in range(count):
        off, attr_id = struct.unpack(">II", data[78 + 8 * k:86 + 8 * k])
        offsets.append(off)
        if attr_id != k:
            errors.append("record %d has id %d" % (k, attr_id))
    if offsets[0] != 78 + 8 * count + 2:
        errors.append("record 0 at %d" % offsets[0])
    if any(b >= a for a, b in zip(offsets[1:], offsets)):
        errors.append("record offsets not increasing")
    offsets.append(len(data))
    rec = [data[offsets[k]:offsets[k + 1]] for k in range(count)]
    r0 = rec[0]
    compression, _, text_length, n_text, record_size = struct.unpack(">HHIHH", r0[0:12])
    if r0[16:20] != b"MOBI":
        errors.append("no MOBI header")
    header_length, book_type, encoding, uid, version = struct.unpack(">IIIII", r0[20:40])
    first_nonbook, name_offset, name_length = struct.unpack(">III", r0[80:92])
    first_image, = struct.unpack(">I", r0[108:112])
    exth_flags, = struct.unpack(">I", r0[128:132])
    extra_flags, = struct.unpack(">H", r0[242:244])
    exth_at = 16 + header_length
    if r0[exth_at:exth_at + 4] != b"EXTH":
        errors.append("no EXTH block")
    exth_length, exth_count = struct.unpack(">II", r0[exth_at + 4:exth_at + 12])
    exth = []
    p = exth_at + 12
    for _ in range(exth_count):
        t, ln = struct.unpack(">II", r0[p:p + 8])
        exth.append((t, r0[p + 8:p + ln].decode("latin-1")))
        p += ln
    if p != exth_at + exth_length:
        errors.append("EXTH length %d, records end at %d" % (exth_length, p - exth_at))
    title = r0[name_offset:name_offset + name_length].decode("latin-1")
    if r0[name_offset - 1] != 0 or r0[name_offset + name_length:name_offset + name_length + 2] != b"\0\0":
        errors.append("full name not framed by zero bytes")
    text = bytearray()
    for k in range(1, n_text + 1):
        r = rec[k]
        if extra_flags & 1:
            trailing = r[-1] & 3
            if r[-1] != 0:
                errors.append("record %d trailing byte %d" % (k, r[-1]))
            r = r[:-1 - trailing]
        try:
            piece = decompress(r) if compression == 2 else r
        except ValueError as e:
            errors.append("record %d: %s" % (k, e))
            piece = b""
        if k < n_text and len(piece) != record_size:
            errors.append("record %d holds %d bytes" % (k, len(piece)))
        text += piece
    if len(text) != text_length:
        errors.append("text %d bytes, header says %d" % (len(text), text_length))
    if any(b >= 0x80 for b in text):
        errors.append("text is not 7-bit")
    images = []
    for k in range(first_image, count - 3):
        images.append(len(rec[k]))
    if rec[count - 3][0:4] != b"FLIS" or rec[count - 2][0:4] != b"FCIS":
        errors.append("no FLIS and FCIS records")
    if struct.unpack(">I", rec[count - 2][20:24])[0] != text_length:
        errors.append("FCIS text length differs")
    if rec[count - 1] != b"\xe9\x8e\x0d\x0a":
        errors.append("bad end record")
    open(text_out, "wb").write(bytes(text))
    values = {
        "name": name, "type": btype.decode(), "creator": creator.decode(), "seed": seed,
        "records": count, "compression": compression, "textLength": text_length,
        "textRecords": n_text, "recordSize": record_size, "headerLength": header_length,
        "bookType": book_type, "encoding": encoding, "version": version,
        "firstNonBook": first_nonbook, "firstImage": first_image, "exthFlags": exth_flags,
        "extraFlags": extra_flags, "exthLength": exth_length,
        "exth": ";".join("%d:%s" % e for e in exth), "title": title,
        "record1Gap": offsets[1] - offsets[0] if count > 1 else 0,
        "images": ",".join(str(i) for i in images),
        "imageKinds": ",".join(rec[k][0:2].hex() for k in range(first_image, count - 3)),
    }
    for key, value in values.items():
        print("%s=%s" % (key, value))
    for e in errors:
        print("error=%s" % e)


def roundtrip(folder):
    ok = 0
    for inp in sorted(glob.glob(os.path.join(folder, "*.in"))):
        original = open(inp, "rb").read()
        packed = open(inp[:-3] + ".out", "rb").read()
        try:
            back = decompress(packed)
        except ValueError as e:
            print("error=%s: %s" % (os.path.basename(inp), e))
            continue
        if back != original:
            print("error=%s does not round-trip" % os.path.basename(inp))
        else:
            ok += 1
    print("ok=%d" % ok)


if __name__ == "__main__":
    if sys.argv[1] == "book":
        book(sys.argv[2], sys.argv[3])
    else:
        roundtrip(sys.argv[2])
