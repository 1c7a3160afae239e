#!/usr/bin/env python3
"""Makes the content, encryption and broken-file fixtures of the PDF library stand-in's
tests, each from a real producer or written by hand for one case:

    python3 tools/pdfl/make-content-fixtures.py tests/fixtures/pdf

- content-gs.pdf: Ghostscript (pdfwrite) draws a 200 x 200 pt page from a PostScript
  program: a red filled rectangle (10 10 50 30), a blue dashed 2 pt line, "Hello PDF"
  in Helvetica 12 at (20 150) in black, "Cmyk" in DeviceCMYK magenta at (20 170), a
  16 x 16 RGB image whose rows are red on the left, blue on the right, a green fill clipped to (120 120 40 40), an
  orange 20 x 20 form drawn twice at (150 40) and (150 70), and an 8 x 8 checker image
  mask at (20 40) scaled to 16 pt.
- content-cairo.pdf: the same page drawn again through cairo (pdftocairo).
- content-libreoffice.pdf: LibreOffice writes "Hello LibreOffice" in DejaVu Sans 12 pt
  and a 2 x 2 PNG picture (red, green / blue, white).
- enc-rc4-user.pdf, enc-aes256-user.pdf: content-gs.pdf encrypted by qpdf with user
  password "reader" and owner password "admin" (RC4 128-bit; AES-256).
- enc-aes256-nocopy.pdf: empty user password, owner password "admin", copying
  forbidden.
- broken/*.pdf: hand-written damaged files, one damage each (see BROKEN below).
Needs gs, pdftocairo, soffice and qpdf on PATH.
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile
import zlib

PS = r"""%!PS-Adobe-3.0
<< /PageSize [200 200] >> setpagedevice
1 0 0 setrgbcolor 10 10 50 30 rectfill
0 0 1 setrgbcolor 2 setlinewidth [4 2] 0 setdash
newpath 10 100 moveto 190 100 lineto stroke
[] 0 setdash
/Helvetica findfont 12 scalefont setfont 0 setgray
20 150 moveto (Hello PDF) show
0 1 0 0 setcmykcolor 20 170 moveto (Cmyk) show
gsave 100 10 translate 32 32 scale
16 16 8 [16 0 0 -16 0 16]
{ <ff0000ff0000ff0000ff0000ff0000ff0000ff0000ff00000000ff0000ff0000ff0000ff0000ff0000ff0000ff0000ff> } false 3 colorimage
grestore
gsave newpath 120 120 40 40 rectclip 0 0.5 0 setrgbcolor 100 100 100 100 rectfill grestore
/BoxForm << /FormType 1 /BBox [0 0 20 20] /Matrix [1 0 0 1 0 0]
  /PaintProc { pop 1 0.5 0 setrgbcolor 0 0 20 20 rectfill } >> def
gsave 150 40 translate BoxForm execform grestore
gsave 150 70 translate BoxForm execform grestore
0 setgray gsave 20 40 translate 16 16 scale 8 8 true [8 0 0 -8 0 8] {<aa55aa55aa55aa55>} imagemask grestore
showpage
"""


def run(*args, **kw):
    subprocess.run(list(args), check=True, **kw)


def png_2x2():
    rows = b"\x00" + bytes([255, 0, 0, 0, 255, 0]) + b"\x00" + bytes([0, 0, 255, 255, 255, 255])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/></office:font-face-decls>
<office:automatic-styles><style:style style:name="P1" style:family="paragraph">
<style:text-properties style:font-name="DejaVu Sans" fo:font-size="12pt"/></style:style></office:automatic-styles>
<office:body><office:text><text:p text:style-name="P1">Hello LibreOffice</text:p>
<text:p text:style-name="P1"><draw:frame draw:name="img" text:anchor-type="as-char" svg:width="2cm" svg:height="2cm">
<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame></text:p>
</office:text></office:body></office:document>
"""


def producers(out_dir, tmp):
    ps = os.path.join(tmp, "content.ps")
    with open(ps, "w") as f:
        f.write(PS)
    gs_pdf = os.path.join(out_dir, "content-gs.pdf")
    run("gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dAutoFilterColorImages=false",
        "-dColorImageFilter=/FlateEncode", "-o", gs_pdf, ps)
    run("pdftocairo", "-pdf", gs_pdf, os.path.join(out_dir, "content-cairo.pdf"))
    doc = os.path.join(tmp, "content-libreoffice.fodt")
    with open(doc, "w", encoding="utf-8") as f:
        f.write(FODT % base64.b64encode(png_2x2()).decode())
    env = dict(os.environ, HOME=tmp)
    run("soffice", "--headless", f"-env:UserInstallation=file://{tmp}/lo", "--convert-to", "pdf",
        "--outdir", tmp, doc, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("qpdf", "--object-streams=disable", os.path.join(tmp, "content-libreoffice.pdf"),
        os.path.join(out_dir, "content-libreoffice.pdf"))
    run("qpdf", "--allow-weak-crypto", "--encrypt", "reader", "admin", "128", "--use-aes=n", "--", gs_pdf,
        os.path.join(out_dir, "enc-rc4-user.pdf"))
    run("qpdf", "--encrypt", "reader", "admin", "256", "--", gs_pdf, os.path.join(out_dir, "enc-aes256-user.pdf"))
    run("qpdf", "--encrypt", "", "admin", "256", "--extract=n", "--", gs_pdf,
        os.path.join(out_dir, "enc-aes256-nocopy.pdf"))


def raw_pdf(objects, trailer_extra=b"", xref=True):
    """objects: bodies of objects 1..n (object 1 the catalogue). Exact offsets."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    start = len(out)
    if xref:
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
        for off in offsets:
            out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, trailer_extra, start)
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def page_with(content, resources=b"<< >>"):
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources %s >>" % resources,
        stream(content),
    ]


def broken(out_dir):
    d = os.path.join(out_dir, "broken")
    os.makedirs(d, exist_ok=True)
    good = open(os.path.join(out_dir, "content-gs.pdf"), "rb").read()
    files = {}
    # The first half of a good file: no xref, no trailer.
    files["truncated.pdf"] = good[: len(good) // 2]
    # startxref points nowhere; the xref must be rebuilt.
    files["bad-startxref.pdf"] = good[: good.rindex(b"startxref")] + b"startxref\n999999\n%%EOF\n"
    # Not a PDF at all.
    files["not-pdf.pdf"] = b"GIF89a this is not a document\n" * 4
    # A Flate content stream holding garbage, next to a good one.
    objs = page_with(b"")
    objs[2] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] >>"
    objs[3] = stream(b"\x78\x9c\xff\xfe\xfd garbage not deflate", b"/Filter /FlateDecode")
    objs.append(stream(b"0 0 10 10 re f"))
    files["bad-flate.pdf"] = raw_pdf(objs)
    # A form that draws itself, and two forms that draw each other.
    objs = page_with(b"/X1 Do /X2 Do",
                     b"<< /XObject << /X1 5 0 R /X2 6 0 R >> >>")
    objs.append(stream(b"0 0 5 5 re f /X1 Do", b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                       b"/Resources << /XObject << /X1 5 0 R >> >>"))
    objs.append(stream(b"/X3 Do", b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                       b"/Resources << /XObject << /X3 7 0 R >> >>"))
    objs.append(stream(b"/X2 Do", b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                       b"/Resources << /XObject << /X2 6 0 R >> >>"))
    files["form-cycle.pdf"] = raw_pdf(objs)
    # Forms that fan out: each level draws the next one 16 times, eight levels deep.
    levels = 8
    objs = page_with(b"/F0 Do", b"<< /XObject << /F0 5 0 R >> >>")
    for i in range(levels):
        if i + 1 < levels:
            body = b"/N Do " * 16
            res = b"/Resources << /XObject << /N %d 0 R >> >>" % (6 + i)
        else:
            body, res = b"0 0 1 1 re f", b""
        objs.append(stream(body, b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + res))
    files["form-fanout.pdf"] = raw_pdf(objs)
    # An image claiming 10^8 x 10^8 pixels, and one whose data is too short.
    objs = page_with(b"q 100 0 0 100 0 0 cm /Im1 Do Q q 50 0 0 50 0 0 cm /Im2 Do Q",
                     b"<< /XObject << /Im1 5 0 R /Im2 6 0 R >> >>")
    objs.append(stream(b"\x00" * 16, b"/Type /XObject /Subtype /Image /Width 100000000 /Height 100000000 "
                       b"/ColorSpace /DeviceRGB /BitsPerComponent 8"))
    objs.append(stream(b"\x00" * 10, b"/Type /XObject /Subtype /Image /Width 100 /Height 100 "
                       b"/ColorSpace /DeviceGray /BitsPerComponent 8"))
    files["image-bad-size.pdf"] = raw_pdf(objs)
    # Deep q nesting, an operand flood, an unclosed array, a huge number and junk.
    content = (b"q " * 100000 + b"1 0 0 rg " + b"1 " * 50000 + b"0 0 10 10 re f [ 1 2 3 "
               + b"1e999999 999999999999999999999999 0 0 cm <<< >> >> ) ] } BT (x) Tj ET EMC EMC Q Q")
    files["content-junk.pdf"] = raw_pdf(page_with(content))
    # A page tree whose kids point back at their parent.
    files["page-tree-cycle.pdf"] = raw_pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        stream(b"0 0 10 10 re f"),
    ])
    # Text with a font whose widths array and descendant are nonsense.
    objs = page_with(b"BT /F1 12 Tf (abc) Tj /F2 10 Tf <00010002> Tj ET",
                     b"<< /Font << /F1 5 0 R /F2 6 0 R >> >>")
    objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Nope /FirstChar -5 /Widths [1e30 (x) /y] >>")
    objs.append(b"<< /Type /Font /Subtype /Type0 /BaseFont /Nope /Encoding /NoSuchCMap /DescendantFonts 7 0 R >>")
    files["font-junk.pdf"] = raw_pdf(objs)
    # No xref table at all.
    files["no-xref.pdf"] = raw_pdf(page_with(b"0 0 10 10 re f"), xref=False)
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/pdf"
    with tempfile.TemporaryDirectory() as tmp:
        producers(out_dir, tmp)
    broken(out_dir)


if __name__ == "__main__":
    main()
