#!/usr/bin/env python3
"""Writes the picture fixtures of the engine tests. Needs Ghostscript and qpdf on PATH:

    python3 tools/engine/make-image-fixtures.py tests/fixtures/engine

images-gs.pdf         Ghostscript (pdfwrite, lossless filters) draws one page of inline
                      images: gray 1 bit with Decode [1 0], gray 2 bits, RGB 4 bits,
                      CMYK 8 bits, Indexed 2 bits, a stencil mask painted red, a
                      Separation image and an RGB image turned a quarter.
images-xobjects.pdf   written by hand, then rewritten by qpdf: image XObjects with a
                      soft mask, a colour-key mask, a finer /Mask stencil, 16 bits, Lab,
                      an Adobe CMYK JPEG (Ghostscript's jpegcmyk device, Decode inverted),
                      a logo drawn twice, three strips of one picture, a mirrored
                      picture and a damaged stream; page 2 draws the logo again.
"""
import os
import subprocess
import sys
import tempfile
import zlib

GS_PAGE = r"""%!PS-Adobe-3.0
<< /PageSize [300 200] >> setpagedevice
gsave 10 110 translate 40 40 scale
<< /ImageType 1 /Width 8 /Height 8 /BitsPerComponent 1 /Decode [1 0] /ImageMatrix [8 0 0 -8 0 8]
   /DataSource <f0f0f0f00f0f0f0f> >> image grestore
gsave 60 110 translate 40 40 scale /DeviceGray setcolorspace
<< /ImageType 1 /Width 4 /Height 4 /BitsPerComponent 2 /Decode [0 1] /ImageMatrix [4 0 0 -4 0 4]
   /DataSource <1b1b1b1b> >> image grestore
gsave 110 110 translate 40 40 scale /DeviceRGB setcolorspace
<< /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 4 /Decode [0 1 0 1 0 1] /ImageMatrix [2 0 0 -2 0 2]
   /DataSource <f000f00f00ff> >> image grestore
gsave 160 110 translate 40 40 scale /DeviceCMYK setcolorspace
<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [0 1 0 1 0 1 0 1] /ImageMatrix [2 0 0 -1 0 1]
   /DataSource <ff0000000000ff00> >> image grestore
gsave 210 110 translate 40 40 scale [/Indexed /DeviceRGB 3 <ff000000ff000000ffffff00>] setcolorspace
<< /ImageType 1 /Width 4 /Height 1 /BitsPerComponent 2 /Decode [0 3] /ImageMatrix [4 0 0 -1 0 1]
   /DataSource <1b> >> image grestore
gsave 10 40 translate 40 40 scale 1 0 0 setrgbcolor
8 8 true [8 0 0 -8 0 8] {<ff818181818181ff>} imagemask grestore
gsave 60 40 translate 40 40 scale
[/Separation /Spot /DeviceRGB { dup 1 exch sub exch 1 exch sub 1 } ] setcolorspace
<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [2 0 0 -1 0 1]
   /DataSource <00ff> >> image grestore
gsave 150 40 translate 90 rotate 40 40 scale /DeviceRGB setcolorspace
<< /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [2 0 0 -2 0 2]
   /DataSource <ff000000ff000000ffffffff> >> image grestore
showpage
"""

CMYK_PS = """%!PS
<< /PageSize [16 8] >> setpagedevice
1 0 0 setrgbcolor 0 0 8 8 rectfill
0 0 1 setrgbcolor 8 0 8 8 rectfill
showpage
"""


def strip_icc(jpeg):
    """Ghostscript embeds a 180 kB CMYK profile; the fixture keeps every other segment."""
    out = bytearray(jpeg[:2])
    i = 2
    while i < len(jpeg):
        marker = jpeg[i + 1]
        if marker == 0xDA:
            out += jpeg[i:]
            break
        length = (jpeg[i + 2] << 8) | jpeg[i + 3]
        if marker != 0xE2:
            out += jpeg[i:i + 2 + length]
        i += 2 + length
    return bytes(out)


def image(dictionary, data):
    return b"<< /Type /XObject /Subtype /Image " + dictionary + b" /Length %d >>stream\n" % len(data) + data + b"\nendstream"


def xobject_pdf(jpeg):
    objects = {}
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"
    names = {}
    next_id = [10]

    def add(name, body):
        objects[next_id[0]] = body
        names[name] = next_id[0]
        next_id[0] += 1
        return names[name]

    # RGB 2 x 2: red, green / blue, white (first row on top).
    rgb4 = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    smask = add("SM", image(b"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes([255, 0, 255, 255])))
    add("Soft", image(b"/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask %d 0 R" % smask, rgb4))
    # Colour key: the green pixel is left out.
    add("Key", image(b"/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10 250 255 0 10]", rgb4))
    # A 4 x 4 stencil over the 2 x 2 image: its left half masked out (1 = masked).
    stencil = add("ST", image(b"/Width 4 /Height 4 /ImageMask true /BitsPerComponent 1", bytes([0xC0, 0xC0, 0xC0, 0xC0])))
    add("Masked", image(b"/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask %d 0 R" % stencil, rgb4))
    # 16 bits: orange, teal.
    add("Deep", image(b"/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16",
                      bytes([0xFF, 0xFF, 0x80, 0x00, 0, 0, 0, 0, 0x80, 0x00, 0x80, 0x00])))
    # Lab: a light gray and a strong red.
    add("Lab", image(b"/Width 2 /Height 1 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]"
                     b" /BitsPerComponent 8", bytes([200, 128, 128, 138, 208, 195])))
    # Adobe CMYK JPEG: its samples are stored inverted, so the PDF inverts them back.
    add("Cmyk", image(b"/Width 16 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode"
                      b" /Decode [1 0 1 0 1 0 1 0]", jpeg))
    # A logo: 4 x 4, blue with a yellow centre.
    logo = bytearray()
    for y in range(4):
        for x in range(4):
            logo += bytes([255, 220, 0]) if 1 <= x <= 2 and 1 <= y <= 2 else bytes([0, 60, 200])
    add("Logo", image(b"/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", bytes(logo)))
    # Three strips of one 12 x 2 picture (red, green, blue columns of 4 pixels).
    for i, colour in enumerate([(200, 0, 0), (0, 160, 0), (0, 0, 200)]):
        strip = bytearray()
        for y in range(2):
            for x in range(4):
                strip += bytes(colour) if (x + y) % 2 == 0 else bytes([250, 250, 250])
        add("T%d" % i, image(b"/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", bytes(strip)))
    # A damaged stream: flate data that is not flate data.
    add("Broken", image(b"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                        b"\x78\x9c this is not deflate data at all" * 3))

    page1 = (b"q 40 0 0 40 10 240 cm /Soft Do Q\n"
             b"q 40 0 0 40 60 240 cm /Key Do Q\n"
             b"q 40 0 0 40 110 240 cm /Masked Do Q\n"
             b"q 40 0 0 20 160 240 cm /Deep Do Q\n"
             b"q 40 0 0 20 210 240 cm /Lab Do Q\n"
             b"q 80 0 0 40 10 170 cm /Cmyk Do Q\n"
             b"q 40 0 0 40 110 170 cm /Logo Do Q\n"
             b"q 40 0 0 40 160 170 cm /Logo Do Q\n"
             b"q 40 0 0 20 10 100 cm /T0 Do Q\n"
             b"q 40 0 0 20 50 100 cm /T1 Do Q\n"
             b"q 40 0 0 20 90 100 cm /T2 Do Q\n"
             b"q -40 0 0 40 200 100 cm /Soft Do Q\n"
             b"q 40 0 0 40 210 30 cm /Broken Do Q\n"
             b"BT /F1 10 Tf 10 20 Td (Pictures of every kind) Tj ET\n")
    page2 = b"q 40 0 0 40 110 170 cm /Logo Do Q\nBT /F1 10 Tf 10 20 Td (The logo again) Tj ET\n"
    xobjects = b" ".join(b"/%s %d 0 R" % (n.encode(), i) for n, i in names.items())
    resources = b"<< /XObject << " + xobjects + b" >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
    objects[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /Resources " + resources + b" >>"
    objects[4] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 6 0 R /Resources " + resources + b" >>"
    objects[5] = b"<< /Length %d >>stream\n" % len(page1) + page1 + b"\nendstream"
    objects[6] = b"<< /Length %d >>stream\n" % len(page2) + page2 + b"\nendstream"
    out = b"%PDF-1.5\n"
    for number in sorted(objects):
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    out += b"trailer << /Root 1 0 R /Size %d >>\n%%%%EOF\n" % (max(objects) + 1)
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "kinds.ps")
        with open(source, "w") as f:
            f.write(GS_PAGE)
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        "-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
                        "-dColorImageFilter=/FlateEncode", "-dGrayImageFilter=/FlateEncode",
                        "-dDownsampleColorImages=false", "-dDownsampleGrayImages=false",
                        "-dDownsampleMonoImages=false", "-dColorConversionStrategy=/LeaveColorUnchanged",
                        "-sOutputFile=" + os.path.join(folder, "images-gs.pdf"), source], check=True)
        cmyk_ps = os.path.join(tmp, "cmyk.ps")
        with open(cmyk_ps, "w") as f:
            f.write(CMYK_PS)
        jpeg_path = os.path.join(tmp, "cmyk.jpg")
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpegcmyk", "-r72",
                        "-sOutputFile=" + jpeg_path, cmyk_ps], check=True)
        with open(jpeg_path, "rb") as f:
            jpeg = strip_icc(f.read())
        raw = os.path.join(tmp, "raw.pdf")
        with open(raw, "wb") as f:
            f.write(xobject_pdf(jpeg))
        # qpdf writes the cross-reference table; it warns about the file it repairs.
        subprocess.run(["qpdf", raw, os.path.join(folder, "images-xobjects.pdf")])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/engine")
