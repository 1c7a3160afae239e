#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets (tools/fuzz/corpus/TARGET/) from scratch:
hand-made inputs and pictures made with ImageMagick's convert. The PDF, font-program and
EMF seeds are copied or taken out of the test fixtures. Run from anywhere; files that
exist are replaced."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")
FIXTURES = os.path.join(ROOT, "tests", "fixtures")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# ---- Type 1 font program (eexec and charstring encryption) ---------------------------

def encrypt(data, key, prefix):
    out = bytearray()
    for byte in bytes(prefix) + data:
        c = byte ^ (key >> 8)
        key = ((c + key) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def charstring(*items):
    out = bytearray()
    for item in items:
        if isinstance(item, str):
            out += {"hsbw": b"\x0d", "rmoveto": b"\x15", "rlineto": b"\x05", "closepath": b"\x09",
                    "endchar": b"\x0e", "hlineto": b"\x06", "vlineto": b"\x07"}[item]
        elif -107 <= item <= 107:
            out.append(item + 139)
        elif 108 <= item <= 1131:
            out += bytes([((item - 108) >> 8) + 247, (item - 108) & 0xFF])
        elif -1131 <= item <= -108:
            out += bytes([((-item - 108) >> 8) + 251, (-item - 108) & 0xFF])
        else:
            out += b"\xff" + struct.pack(">i", item)
    return encrypt(bytes(out), 4330, b"\0\0\0\0")


def type1_font():
    glyphs = {
        ".notdef": charstring(0, 500, "hsbw", "endchar"),
        "a": charstring(50, 600, "hsbw", 0, 0, "rmoveto", 500, "hlineto", 700, "vlineto", -500, "hlineto",
                        "closepath", "endchar"),
        "b": charstring(50, 400, "hsbw", 0, 0, "rmoveto", 300, 350, "rlineto", -300, 350, "rlineto", "closepath",
                        "endchar"),
    }
    private = b"dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n" \
              b"/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n" \
              b"/BlueValues [-10 0 700 710] def\n/MinFeature {16 16} def\n/password 5839 def\n/lenIV 4 def\n" \
              b"/Subrs 0 array\nND\n2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, program in glyphs.items():
        private += b"/%s %d RD " % (name.encode(), len(program)) + program + b" ND\n"
    private += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n" \
               b"mark currentfile closefile\n"
    clear = ("%!PS-AdobeFont-1.0: FuzzSeed 001.000\n12 dict begin\n"
             "/FontInfo 2 dict dup begin /FullName (Fuzz Seed) readonly def end readonly def\n"
             "/FontName /FuzzSeed def\n/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n"
             "dup 97 /a put dup 98 /b put readonly def\n/PaintType 0 def\n/FontType 1 def\n"
             "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 600 700} readonly def\n"
             "currentdict end\ncurrentfile eexec\n").encode()
    secret = encrypt(private, 55665, b"\0\0\0\0")
    trailer = ("0" * 64 + "\n") * 8 + "cleartomark\n"
    pfa = clear + b"\n".join(secret[i:i + 32].hex().encode() for i in range(0, len(secret), 32)) + b"\n" + \
        trailer.encode()
    binary = clear + secret + trailer.encode()  # the form PDF files embed
    return pfa, binary


# ---- pictures -------------------------------------------------------------------------

def convert(args, suffix):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out." + suffix)
        subprocess.run(["convert"] + args + [out], check=True, capture_output=True)
        return open(out, "rb").read()


def tiff_strip(tiff):
    """The one strip of a single-strip little-endian TIFF."""
    assert tiff[:2] == b"II"
    (ifd,) = struct.unpack_from("<I", tiff, 4)
    (count,) = struct.unpack_from("<H", tiff, ifd)
    tags = {}
    for i in range(count):
        tag, kind, n, value = struct.unpack_from("<HHII", tiff, ifd + 2 + 12 * i)
        if kind == 3 and n == 1:
            value &= 0xFFFF
        tags[tag] = value
    return tiff[tags[273]:tags[273] + tags[279]]


def jbig2_segment(number, kind, data):
    return struct.pack(">IBBBI", number, kind, 0, 1, len(data)) + data


def jbig2_mmr(width, height, g4):
    page = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    region = struct.pack(">IIIIB", width, height, 0, 0, 0) + b"\x01" + g4
    return jbig2_segment(0, 48, page) + jbig2_segment(1, 38, region) + jbig2_segment(2, 49, b"")


# ---- settings store, hyperlink side file -------------------------------------------------

def store(keys):
    def u32(v):
        return struct.pack("<I", v)

    def text(t):
        return u32(len(t)) + t.encode("utf-16-le")

    body = b"BRVKREG1" + u32(len(keys))
    order = 0
    for path, values in keys:
        body += text(path) + u32(len(values))
        for name, kind, data in values:
            order += 1
            body += text(name) + u32(kind) + u32(len(data)) + data + u32(order)
    digest = 0xCBF29CE484222325
    for byte in body:
        digest = ((digest ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return body + struct.pack("<Q", digest) + b"END!"


def sz(text):
    return (1, (text + "\0").encode("utf-16-le"))


def dword(value):
    return (4, struct.pack("<I", value))


def hyperlink_record(display, address, name, colours):
    record = display.encode("utf-16-le").ljust(2000, b"\0") + address.encode().ljust(2084, b"\0") + \
        name.encode("utf-16-le").ljust(2000, b"\0") + struct.pack("<6I", *colours)
    assert len(record) == 6108
    return record


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    # PDF files: small fixtures of real producers and damaged files.
    for name in ["content-gs.pdf", "fonts-standard14-type3.pdf", "enc-rc4-user.pdf", "colour-spaces-functions.pdf"]:
        put("pdfl", name, open(os.path.join(FIXTURES, "pdf", name), "rb").read())
    for name in ["bad-startxref.pdf", "no-xref.pdf", "bad-flate.pdf"]:
        put("pdfl", name, open(os.path.join(FIXTURES, "pdf", "broken", name), "rb").read())
    put("pdfl", "xref-stream.pdf", "%PDF-1.5\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R"
        "/MediaBox[0 0 10 10]>>endobj\ntrailer<</Root 1 0 R/Size 4>>\n%%EOF\n")

    # Content streams.
    put("content", "text", "BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -14 TD [(W) 120 (orld)] TJ T* (x) ' 1 2 (y) \" ET")
    put("content", "type3", "BT /F2 24 Tf 3 Tr 10 10 Td (aaa) Tj ET")
    put("content", "paths", "q 1 0 0 RG 0.5 g 2 w 1 J 1 j [3 2] 0 d 10 10 m 100 10 l 100 100 50 150 10 100 c h "
        "B* Q q 10 10 200 200 re W n 0 0 1 rg 0 0 50 50 re f Q /GS1 gs /CS1 cs 1 sc 5 5 5 5 re f "
        "/CS2 CS 0.5 SC 0 0 m 1 1 v 2 2 y S")
    put("content", "xobjects", "q 100 0 0 100 0 0 cm /Im1 Do Q q 2 0 0 2 10 10 cm /Fm1 Do Q /Sh1 sh "
        "BI /W 2 /H 2 /CS /G /BPC 8 ID \x00\x40\x80\xff EI")
    put("content", "marked", "/Span <</ActualText (abc)>> BDC BT /F1 10 Tf (a) Tj ET EMC /Artifact BMC EMC "
        "q q q Q Q Q BX /Unknown 1 2 3 xx EX")

    # Filter chains: the first byte picks the chain and the layout.
    raw = bytes(range(64)) * 3
    put("filters", "flate", b"\x00" + zlib.compress(raw))
    predicted = b"".join(b"\x02" + bytes((i * 7 + j) & 0xFF for j in range(8)) for i in range(8))
    put("filters", "flate-png-predictor", b"\x01" + zlib.compress(predicted))
    put("filters", "hex", b"\x05" + raw.hex().encode() + b">")
    put("filters", "a85", b"\x06" + __import__("base64").a85encode(raw) + b"~>")
    put("filters", "runlength", b"\x07" + bytes([63]) + raw[:64] + bytes([257 - 64, 0x55]) + b"\x80")
    put("filters", "lzw", b"\x03" + bytes.fromhex("800b6050220c0c8501"))
    put("filters", "dct", b"\x0a" + convert(["-size", "8x8", "gradient:black-white"], "jpg"))
    put("filters", "dct-rgb", b"\x1a" + convert(["-size", "8x8", "plasma:fractal", "-seed", "1"], "jpg"))

    # CMaps.
    put("cmap", "tounicode", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /Fuzz-UCS def /CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n"
        "2 beginbfchar <41> <0041> <42> <D835DC00> endbfchar\n"
        "2 beginbfrange <61> <7A> <0061> <30> <32> [<0030> <0031> <00660069>] endbfrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n")
    put("cmap", "cid", "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin 12 dict begin\n"
        "begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> def\n"
        "/CMapName /Fuzz-H def /WMode 1 def\n2 begincodespacerange <00> <80> <8140> <FFFC> endcodespacerange\n"
        "1 begincidrange <8140> <817E> 633 endcidrange\n1 begincidchar <20> 1 endcidchar\n"
        "1 beginnotdefrange <00> <1F> 1 endnotdefrange\nendcmap end end\n")
    put("cmap", "usecmap", "/Identity-H usecmap\n1 begincidrange <0000> <FFFF> 0 endcidrange\n")

    # Fonts.
    pfa, pfb_body = type1_font()
    put("type1", "fuzzseed.pfa", pfa)
    put("type1", "fuzzseed-binary", pfb_body)
    import json
    for pdf, kind in [("ghostscript-type1.pdf", "cff"), ("zapfdingbats-program-names.pdf", "cff"),
                      ("cairo-cid-identity-h.pdf", "truetype")]:
        path = os.path.join(FIXTURES, "fonts", pdf)
        objects = json.loads(subprocess.run(["qpdf", "--json=1", "--json-key=objects", path],
                                            capture_output=True, check=True).stdout)["objects"]
        for value in objects.values():
            if not isinstance(value, dict) or value.get("/Type") != "/FontDescriptor":
                continue
            for key in ("/FontFile2", "/FontFile3"):
                if key in value:
                    number = int(value[key].split()[0])
                    data = subprocess.run(["qpdf", "--show-object=%d" % number, "--filtered-stream-data", path],
                                          capture_output=True, check=True).stdout
                    if len(data) <= 8000:
                        put(kind, "%s-%d" % (pdf[:-4], number), data)
    put("type3", "rect", "600 0 0 0 500 700 d1 0 0 500 700 re f")
    put("type3", "coloured", "600 0 d0 1 0 0 rg 0 0 m 500 700 l 250 0 l h f q 1 0 0 1 0 0 cm Q")
    put("type3", "mask", "500 0 0 0 8 8 d1 q 8 0 0 8 0 0 cm BI /IM true /W 8 /H 8 /BPC 1 ID "
        "\xff\x81\x81\x81\x81\x81\x81\xff EI Q")

    # Pictures.
    put("jpeg", "gray.jpg", convert(["-size", "16x16", "gradient:black-white", "-quality", "50"], "jpg"))
    put("jpeg", "progressive.jpg", convert(["-size", "16x8", "plasma:fractal", "-seed", "2", "-interlace", "JPEG"],
                                           "jpg"))
    put("jpeg", "cmyk.jpg", convert(["-size", "8x8", "xc:red", "-colorspace", "CMYK"], "jpg"))
    put("png", "palette.png", convert(["-size", "16x16", "plasma:fractal", "-seed", "3", "-colors", "8"], "png"))
    put("png", "alpha.png", convert(["-size", "8x8", "gradient:none-blue"], "png"))
    put("png", "interlaced.png", convert(["-size", "8x8", "gradient:black-white", "-interlace", "PNG",
                                          "-depth", "16"], "png"))
    put("tiff", "lzw.tif", convert(["-size", "16x16", "plasma:fractal", "-seed", "4", "-compress", "LZW"], "tif"))
    put("tiff", "g4.tif", convert(["-size", "32x16", "pattern:checkerboard", "-monochrome", "-compress",
                                   "Group4"], "tif"))
    put("tiff", "two-pages.tif", convert(["-size", "8x8", "xc:red", "xc:blue", "-compress", "None"], "tif"))
    g4 = tiff_strip(convert(["-size", "64x64", "pattern:checkerboard", "-monochrome", "-compress", "Group4"],
                            "tif"))
    g3 = tiff_strip(convert(["-size", "64x64", "pattern:gray50", "-monochrome", "-compress", "Fax"], "tif"))
    put("ccitt", "g4", b"\x00" + g4)
    put("ccitt", "g3-1d", b"\x01" + g3)
    put("ccitt", "g4-sized", b"\x18" + g4)
    put("jbig2", "mmr", b"\x00" + jbig2_mmr(64, 64, g4))
    put("jpx", "gray.jp2", convert(["-size", "8x8", "gradient:black-white"], "jp2"))
    put("jpx", "rgb.j2k", convert(["-size", "8x8", "plasma:fractal", "-seed", "5"], "j2k"))

    # Print jobs: EMF pages from the helper's fixtures (put into a spool file by the entry).
    for name in ["inkscape/clip.emf", "libreoffice/text.emf"]:
        put("emfspool", name.replace("/", "-"), open(os.path.join(ROOT, "tests", "helper", "fixtures", name),
                                                     "rb").read())
    spool = struct.pack("<4I", 0x10000, 16, 0, 0) + struct.pack("<2I", 12, 0) + struct.pack("<4I", 13, 8, 0, 0)
    put("emfspool", "empty-page.spl", spool)

    # Settings stores.
    put("registry", "store", store([
        ("Software\\Brenvik\\Folvane\\Settings", [("Language", *sz("en")), ("Pages", *dword(7))]),
        ("Software\\Brenvik\\Folvane\\Recent", [("File0", *sz("/tmp/a.pdf")), ("Blob", 3, b"\x01\x02\x03")]),
    ]))
    put("registry", "empty", store([]))
    profile = "Software\\Brenvik\\Brenvik PDF Printer\\PDF Profiles"
    put("profile", "store", store([(profile, [
        ("[0] Title", *sz("Title")), ("[0] Author", *sz("Me")), ("Printing", *dword(0)), ("EncryptLevel", *dword(3)),
        ("Passwd1", 3, b"\x00" * 40), ("[0] JPEG Quality", *dword(75)), ("[0] Page Layout", *dword(2)),
    ])]))
    put("profile", "wrong-types", store([(profile, [("[0] Title", *dword(1)), ("Printing", *sz("x"))])]))

    # Job and INI files.
    put("inifile", "job.ini", "\ufeff[Document]\r\nName = \"Report.odt\"\r\nPreprocessingResult=1\r\n"
        "[PDF]\r\nFile0=/tmp/out.pdf\r\n[Preprocess]\r\nByMainApp=1\r\n".encode("utf-8"))
    put("inifile", "odd.ini", "; comment\nkey-before-section=1\n[ Spaces ]\n  a  =  b  \n[empty]\n=\n[dup]\nx=1\n"
        "x=2\n[DUP]\nX=3\n")
    put("jobfile", "job", "[Document]\nName=Letter \u00e9t\u00e9\n[Preprocess]\nFile0=/tmp/pre.ps\nByMainApp=1\n"
        "[PDF]\nFile0=/tmp/letter.pdf\n".encode("utf-8"))
    put("jobfile", "bare", "[PDF]\nFile0=\"\"\n")

    # Hyperlink side files.
    record = hyperlink_record("Example", "https://example.org/", "", (0xFF0000, 0x010203, 0, 1, 0, 0))
    internal = hyperlink_record("Chapter 2", "", "chapter2", (0x00FF00, 0x040506, 1, 1, 0x0000FF, 0x070809))
    put("hyperlink", "two", struct.pack("<i", 2) + record + internal)
    put("hyperlink", "none", struct.pack("<i", 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
