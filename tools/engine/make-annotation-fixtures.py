#!/usr/bin/env python3
"""Writes the hand-made PDF files of the annotation and link tests (no other program
needed; every object is written here so each case stands as the test expects it):

    python3 tools/engine/make-annotation-fixtures.py tests/fixtures/engine

links.pdf        three pages; page 1 holds one link annotation per case of the link
                 reading (destinations by page, by name through the Dests dictionary
                 and the name tree, addresses to clean up or refuse, hidden ones, ones
                 without or with absurd rectangles, destinations pointing nowhere)
shapes.pdf       one page: a filled rectangle, a stroked triangle and a stroked curve
                 (what the HTML export draws of each)
annotations.pdf  one page of text with a stamp whose appearance shows "Stamped note",
                 and annotations that must not show: a hidden one, a closed popup, one
                 whose appearance has no bounding box, one without a rectangle, one
                 whose appearance draws itself (a form cycle), a field tree with a loop
fields.pdf       one page with empty text fields and no appearances: one whose default
                 appearance is "/Helv 12 Tf 0 0 1 rg" (Helv in the form's default
                 resources), a comb field of five cells with the same, and one naming a
                 font no resource holds
"""
import os
import sys


class Pdf:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def set(self, number, body):
        self.objects[number - 1] = body

    def stream(self, dictionary, data):
        return f"<< {dictionary} /Length {len(data)} >>\nstream\n{data}\nendstream"

    def write(self, path, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1")
        xref = len(out)
        out += f"xref\n0 {len(self.objects) + 1}\n0000000000 65535 f \n".encode()
        for offset in offsets:
            out += f"{offset:010d} 00000 n \n".encode()
        out += f"trailer\n<< /Size {len(self.objects) + 1} /Root {root} 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
        with open(path, "wb") as f:
            f.write(out)


def text_page(pdf, pages, font, lines, annots=""):
    content = "BT /F1 14 Tf " + " ".join(f"1 0 0 1 72 {y} Tm ({t}) Tj" for y, t in lines) + " ET"
    stream = pdf.add(pdf.stream("", content))
    return pdf.add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] "
                   f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {stream} 0 R {annots} >>")


def links(folder):
    pdf = Pdf()
    catalog = pdf.add("")
    pages = pdf.add("")
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    page2 = text_page(pdf, pages, font, [(720, "Page two")])
    page3 = text_page(pdf, pages, font, [(720, "Page three")])
    not_a_page = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
    # One line of text under every link so that the areas have objects to mark.
    cases = [
        ("page-three", f"/Dest [{page3} 0 R /XYZ 0 792 0]"),
        ("host-without-slashes", "/A << /S /URI /URI (http:example.com/a) >>"),
        ("mail-typo", "/A << /S /URI /URI (mail to: someone@example.com) >>"),
        ("blank-in-address", "/A << /S /URI /URI (http://bad host/) >>"),
        ("file-link", "/A << /S /URI /URI (file:///etc/passwd) >>"),
        ("script-link", "/A << /S /URI /URI (javascript:alert\\(1\\)) >>"),
        ("goto-by-name", "/A << /S /GoTo /D /chapter >>"),
        ("dest-by-name", "/Dest /chapter"),
        ("dest-by-string", "/Dest (named-three)"),
        ("hidden", "/F 2 /A << /S /URI /URI (http://hidden.example/) >>"),
        ("no-rect", "/A << /S /URI /URI (http://norect.example/) >>"),
        ("absurd-rect", "/A << /S /URI /URI (http://absurd.example/) >>"),
        ("dest-not-a-page", f"/Dest [{not_a_page} 0 R /Fit]"),
        ("dest-unknown-name", "/Dest (nowhere)"),
        ("goto-cycle-name", "/Dest (loop)"),
        ("launch", "/A << /S /Launch /F (evil.exe) >>"),
    ]
    lines, annots = [], []
    for i, (label, target) in enumerate(cases):
        y = 740 - 40 * i
        lines.append((y, label))
        if label == "no-rect":
            rect = ""
        elif label == "absurd-rect":
            rect = "/Rect [0 0 900000 1000000000]"
        else:
            rect = f"/Rect [70 {y - 4} 300 {y + 14}]"
        annots.append(pdf.add(f"<< /Type /Annot /Subtype /Link {rect} /Border [0 0 0] {target} >>"))
    page1 = text_page(pdf, pages, font, lines, "/Annots [" + " ".join(f"{a} 0 R" for a in annots) + "]")
    # A name tree of two levels; "loop" names a dictionary whose D is the name itself.
    loop = pdf.add("<< /D (loop) >>")
    leaf = pdf.add(f"<< /Limits [(loop) (named-three)] /Names [(loop) {loop} 0 R (named-three) [{page3} 0 R /Fit]] >>")
    tree = pdf.add(f"<< /Kids [{leaf} 0 R] >>")
    pdf.set(pages, f"<< /Type /Pages /Kids [{page1} 0 R {page2} 0 R {page3} 0 R] /Count 3 >>")
    pdf.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R /Dests << /chapter << /D [{page2} 0 R /Fit] >> >> "
                     f"/Names << /Dests {tree} 0 R >> >>")
    pdf.write(os.path.join(folder, "links.pdf"), catalog)


def annotations(folder):
    pdf = Pdf()
    catalog = pdf.add("")
    pages = pdf.add("")
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    resources = f"/Resources << /Font << /F1 {font} 0 R >> >>"

    def appearance(text, bbox="/BBox [0 0 200 30]", extra=""):
        return pdf.add(pdf.stream(f"/Type /XObject /Subtype /Form {bbox} {resources} {extra}",
                                  f"BT /F1 12 Tf 4 10 Td ({text}) Tj ET"))

    stamp = appearance("Stamped note")
    # Drawn into a rectangle twice its box's size and off the origin: the fit maps it.
    scaled = pdf.add(pdf.stream(f"/Type /XObject /Subtype /Form /BBox [100 100 300 130] {resources}",
                                "BT /F1 12 Tf 104 110 Td (Scaled note) Tj ET"))
    hidden = appearance("Hidden note")
    popup = appearance("Closed popup")
    no_box = appearance("Boxless note", bbox="")
    cycle = pdf.add("")
    pdf.set(cycle, pdf.stream(f"/Type /XObject /Subtype /Form /BBox [0 0 200 30] "
                              f"/Resources << /XObject << /X {cycle} 0 R >> /Font << /F1 {font} 0 R >> >>",
                              "BT /F1 12 Tf 4 10 Td (Cycling note) Tj ET /X Do"))
    checked = appearance("Yes box")
    unchecked = appearance("Off box")
    field_a = pdf.add("")
    field_b = pdf.add("")
    annots = [
        pdf.add(f"<< /Type /Annot /Subtype /Stamp /Rect [72 600 272 630] /AP << /N {stamp} 0 R >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /FreeText /Rect [72 500 472 560] /AP << /N {scaled} 0 R >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Stamp /F 2 /Rect [72 450 272 480] /AP << /N {hidden} 0 R >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Popup /Open false /Rect [72 400 272 430] /AP << /N {popup} 0 R >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Stamp /Rect [72 350 272 380] /AP << /N {no_box} 0 R >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Stamp /AP << /N {stamp} 0 R >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Stamp /Rect [72 300 272 330] /AP << /N {cycle} 0 R >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Widget /FT /Btn /Parent {field_a} 0 R /AS /Yes /Rect [72 250 272 280] "
                f"/AP << /N << /Yes {checked} 0 R /Off {unchecked} 0 R >> >> >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Widget /Rect [72 200 272 230] /AP 5 >>"),
        "null",
    ]
    annots.pop()
    # A field tree whose parents point at each other.
    pdf.set(field_a, f"<< /T (a) /Parent {field_b} 0 R /Ff 0 >>")
    pdf.set(field_b, f"<< /T (b) /Parent {field_a} 0 R >>")
    page = text_page(pdf, pages, font, [(720, "Annotated page")],
                     "/Annots [" + " ".join(f"{a} 0 R" for a in annots) + " 999 0 R]")
    pdf.set(pages, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    pdf.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R /AcroForm << /Fields [{field_a} 0 R] >> >>")
    pdf.write(os.path.join(folder, "annotations.pdf"), catalog)


def fields(folder):
    pdf = Pdf()
    catalog = pdf.add("")
    pages = pdf.add("")
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    helv = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    page = pdf.add("")
    widgets = [
        pdf.add(f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /P {page} 0 R /Rect [72 700 272 720] "
                "/DA (/Helv 12 Tf 0 0 1 rg) >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (code) /P {page} 0 R /Rect [72 650 222 670] "
                "/Ff 16777216 /MaxLen 5 /DA (/Helv 12 Tf 0 0 1 rg) >>"),
        pdf.add(f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /P {page} 0 R /Rect [72 600 272 620] "
                "/DA (/Nowhere 9 Tf 0 g) >>"),
    ]
    refs = " ".join(f"{w} 0 R" for w in widgets)
    stream = pdf.add(pdf.stream("", "BT /F1 14 Tf 72 740 Td (Form page) Tj ET"))
    pdf.set(page, f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] "
                  f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {stream} 0 R /Annots [{refs}] >>")
    pdf.set(pages, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    pdf.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R /AcroForm << /Fields [{refs}] "
                     f"/DR << /Font << /Helv {helv} 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>")
    pdf.write(os.path.join(folder, "fields.pdf"), catalog)


def shapes(folder):
    pdf = Pdf()
    catalog = pdf.add("")
    pages = pdf.add("")
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    content = ("BT /F1 14 Tf 72 720 Td (Shapes) Tj ET "
               "1 0 0 rg 72 600 100 50 re f "
               "0 0 1 RG 2 w 300 600 m 400 600 l 350 700 l h S "
               "0 1 0 RG 100 300 m 150 400 200 400 250 300 c S")
    stream = pdf.add(pdf.stream("", content))
    page = pdf.add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] "
                   f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {stream} 0 R >>")
    pdf.set(pages, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    pdf.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    pdf.write(os.path.join(folder, "shapes.pdf"), catalog)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/engine"
    os.makedirs(target, exist_ok=True)
    links(target)
    annotations(target)
    fields(target)
    shapes(target)
