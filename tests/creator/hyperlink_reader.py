#!/usr/bin/python3
"""Reads a hyperlink side file by its byte layout alone and prints one line per record:
display|address|name|text colour|marker|internal|owner|target text|target marker"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
(count,) = struct.unpack_from("<i", data, 0)
assert len(data) == 4 + count * 6108, "size does not match the count"
for i in range(count):
    base = 4 + i * 6108
    display = data[base:base + 2000].decode("utf-16-le").split("\0")[0]
    address = data[base + 2000:base + 4084].split(b"\0")[0].decode("utf-8")
    name = data[base + 4084:base + 6084].decode("utf-16-le").split("\0")[0]
    numbers = struct.unpack_from("<6I", data, base + 6084)
    print("|".join([display, address, name] + ["%X" % n for n in numbers]))
