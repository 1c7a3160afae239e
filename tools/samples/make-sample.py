#!/usr/bin/env python3
"""Writes the sample PDF of the README's main job: three pages holding a heading with
paragraphs, a two-column page, and a picture with a caption. Run with Ghostscript on PATH:

    python3 tools/samples/make-sample.py resources/samples/sample.pdf
"""
import subprocess, sys, tempfile, textwrap, os

PROSE = ("Folvane turns the pages of a PDF file into documents that people can edit. "
         "It reads every page, finds the lines, paragraphs, columns and pictures, and "
         "writes them again in reading order. This sample has three pages: plain prose, "
         "a page set in two columns, and a page with a picture under a caption.")
LEFT = ("The left column starts here. Its lines are short, as in a newspaper, and the "
        "reader finishes this column before moving across to the right one. A good "
        "converter keeps that order and never mixes the two columns line by line.")
RIGHT = ("The right column follows. It continues the story after the left column ends, "
         "so its first words come after the last words of the left column in the text "
         "that a reader or a converter produces from this page.")

def ps_string(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"

def block(lines, x, y, leading):
    out = []
    for line in lines:
        out.append(f"{x} {y} moveto {ps_string(line)} show")
        y -= leading
    return out, y

def main(target):
    ps = ["%!PS-Adobe-3.0", "/Times-Roman findfont 11 scalefont setfont"]
    # page 1: heading and two paragraphs
    ps += ["/Helvetica-Bold findfont 20 scalefont setfont", "72 720 moveto (A sample for Folvane) show",
           "/Times-Roman findfont 11 scalefont setfont"]
    lines, y = block(textwrap.wrap(PROSE, 90), 72, 690, 14)
    ps += lines
    lines, y = block(textwrap.wrap(PROSE.replace("This sample", "The sample"), 90), 72, y - 10, 14)
    ps += lines + ["showpage"]
    # page 2: two columns
    ps += ["/Helvetica-Bold findfont 16 scalefont setfont", "72 720 moveto (Two columns) show",
           "/Times-Roman findfont 11 scalefont setfont"]
    lines, _ = block(textwrap.wrap(LEFT, 40), 72, 690, 14)
    ps += lines
    lines, _ = block(textwrap.wrap(RIGHT, 40), 320, 690, 14)
    ps += lines + ["showpage"]
    # page 3: a picture (a small RGB gradient) and a caption
    ps += ["/Helvetica-Bold findfont 16 scalefont setfont", "72 720 moveto (A picture) show",
           "gsave 72 450 translate 240 240 scale",
           "/DeviceRGB setcolorspace",
           "<< /ImageType 1 /Width 16 /Height 16 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]",
           "   /ImageMatrix [16 0 0 -16 0 16] /DataSource currentfile /ASCIIHexDecode filter >> image"]
    data = "".join(f"{x*16:02x}{y*16:02x}{128:02x}" for y in range(16) for x in range(16))
    ps += textwrap.wrap(data, 96) + [">", "grestore",
           "/Times-Italic findfont 11 scalefont setfont", "72 430 moveto (A gradient drawn as a picture.) show",
           "showpage"]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "sample.ps")
        with open(src, "w") as f:
            f.write("\n".join(ps) + "\n")
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        "-dCompatibilityLevel=1.4", f"-sOutputFile={target}", src], check=True)

if __name__ == "__main__":
    main(sys.argv[1])
