#!/usr/bin/env python3
"""Makes the font and colour fixtures of the PDF library stand-in's tests, each from a
real producer or written by hand for one case:

    python3 tools/pdfl/make-font-fixtures.py tests/fixtures/pdf

- fonts-libreoffice-truetype.pdf: LibreOffice writes "Ab" and U+1D400 (DejaVu Sans,
  with the math face standing in for U+1D400) as subset TrueType fonts with ToUnicode
  maps, U+1D400 as a surrogate pair.
- fonts-cairo-cid.pdf: the same page drawn again through cairo (pdftocairo), which
  writes Identity-H CID fonts.
- fonts-gs-type1.pdf: Ghostscript embeds the URW Times face NimbusRoman-Regular as a subset Type 1C font.
- fonts-standard14-type3.pdf: hand-written: non-embedded Helvetica without widths,
  a Type 3 font with a font matrix and Differences, and a ToUnicode bfrange that
  starts at U+1F600; tidied by qpdf.
- colour-spaces-functions.pdf: hand-written: Indexed, Separation (type 2 tint), DeviceN
  (type 4 tint), CalRGB, Lab and ICCBased (sRGB from Ghostscript's profiles) spaces
  in the page's resources; tidied by qpdf.
Needs soffice, pdftocairo, gs and qpdf on PATH.
"""
import os
import subprocess
import sys
import tempfile
import zlib


def run(*args, **kw):
    subprocess.run(list(args), check=True, **kw)


FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/></office:font-face-decls>
<office:automatic-styles><style:style style:name="P1" style:family="paragraph">
<style:text-properties style:font-name="DejaVu Sans" fo:font-size="12pt"/></style:style></office:automatic-styles>
<office:body><office:text><text:p text:style-name="P1">Ab\U0001D400</text:p></office:text></office:body></office:document>
"""


def libreoffice_and_cairo(out_dir, tmp):
    doc = os.path.join(tmp, "fonts-libreoffice-truetype.fodt")
    with open(doc, "w", encoding="utf-8") as f:
        f.write(FODT)
    env = dict(os.environ, HOME=tmp)
    run("soffice", "--headless", f"-env:UserInstallation=file://{tmp}/lo", "--convert-to", "pdf",
        "--outdir", tmp, doc, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    lo_pdf = os.path.join(out_dir, "fonts-libreoffice-truetype.pdf")
    run("qpdf", "--object-streams=disable", os.path.join(tmp, "fonts-libreoffice-truetype.pdf"), lo_pdf)
    run("pdftocairo", "-pdf", lo_pdf, os.path.join(out_dir, "fonts-cairo-cid.pdf"))


def ghostscript(out_dir, tmp):
    ps = os.path.join(tmp, "t.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n/NimbusRoman-Regular findfont 12 scalefont setfont 72 720 moveto (Hello, World) show showpage\n")
    run("gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4",
        "-o", os.path.join(out_dir, "fonts-gs-type1.pdf"), ps)


def write_pdf(path, tmp, objects):
    """objects: list of (body bytes) for objects 1..n; object 1 is the catalog."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    raw = os.path.join(tmp, os.path.basename(path))
    with open(raw, "wb") as f:
        f.write(out)
    run("qpdf", "--object-streams=disable", "--compress-streams=n", raw, path)


def stream(data, extra=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def standard14_type3(out_dir, tmp):
    content = (b"BT /F1 12 Tf 72 720 Td (AV) Tj ET\n"
               b"BT /F2 10 Tf 72 700 Td <0102> Tj ET\n"
               b"BT /F3 12 Tf 72 680 Td (ab) Tj ET\n")
    tounicode = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                 b"/CMapName /Test-UCS def /CMapType 2 def\n"
                 b"1 begincodespacerange <00> <FF> endcodespacerange\n"
                 b"1 beginbfrange <61> <62> <D83DDE00> endbfrange\n"
                 b"endcmap CMapName currentdict /CMap defineresource pop end end\n")
    glyph = b"500 0 0 0 500 500 d1 0 0 500 500 re f"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 9 0 R >> >> >>",
        stream(content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type3 /Name /T3 /FontBBox [0 0 500 500] "
        b"/FontMatrix [0.002 0 0 0.002 0 0] /CharProcs << /square 7 0 R /box 8 0 R >> "
        b"/Encoding << /Type /Encoding /Differences [1 /square /A] >> /FirstChar 1 /LastChar 2 "
        b"/Widths [500 250] /Resources << >> >>",
        stream(glyph),
        stream(glyph),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /ToUnicode 10 0 R >>",
        stream(tounicode),
    ]
    write_pdf(os.path.join(out_dir, "fonts-standard14-type3.pdf"), tmp, objects)


def colour_spaces(out_dir, tmp):
    with open("/usr/share/color/icc/ghostscript/srgb.icc", "rb") as f:
        icc = f.read()
    calc = b"{ dup 0.5 mul exch 0.25 mul 1 exch sub }"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        b"/Resources << /ColorSpace << /Ix [/Indexed /DeviceRGB 2 <FF000000FF000000FF>] "
        b"/Sep [/Separation /Spot /DeviceCMYK 5 0 R] "
        b"/DN [/DeviceN [/Cyan /Spot] /DeviceGray 6 0 R] "
        b"/Cal [/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] "
        b"/Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>] "
        b"/L [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] "
        b"/ICC [/ICCBased 7 0 R] "
        b"/Pat [/Pattern /DeviceRGB] >> >> >>",
        stream(b"/Ix cs 1 sc 0 0 10 10 re f"),
        b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>",
        stream(calc, b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]"),
        stream(zlib.compress(icc), b"/N 3 /Alternate /DeviceRGB /Filter /FlateDecode"),
    ]
    write_pdf(os.path.join(out_dir, "colour-spaces-functions.pdf"), tmp, objects)


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        libreoffice_and_cairo(out_dir, tmp)
        ghostscript(out_dir, tmp)
        standard14_type3(out_dir, tmp)
        colour_spaces(out_dir, tmp)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/pdf")
