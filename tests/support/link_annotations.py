#!/usr/bin/env python3
"""Lists the link annotations of a PDF as qpdf's JSON shows them, one line each:
page number (from 1), rectangle, and the URI or the destination's page number."""
import json
import subprocess
import sys

def main():
    doc = json.loads(subprocess.run(["qpdf", "--json=2", sys.argv[1]], check=True, capture_output=True).stdout)
    objects = doc["qpdf"][1]
    def value(ref):
        if isinstance(ref, str) and ref.endswith(" R"):
            return objects.get("obj:" + ref, {}).get("value")
        return ref
    def text(s):
        return s[2:] if isinstance(s, str) and s[:2] in ("u:", "b:") else s
    pages = [p["object"] for p in doc["pages"]]
    for number, ref in enumerate(pages, 1):
        page = value(ref)
        for annot_ref in value(page.get("/Annots", [])) or []:
            annot = value(annot_ref)
            if annot.get("/Subtype") != "/Link":
                continue
            rect = " ".join("%g" % float(v) for v in value(annot["/Rect"]))
            border = value(annot.get("/BS", {})).get("/W")
            line = "page %d link [%s] border %s" % (number, rect, border)
            action = value(annot.get("/A"))
            if action:
                line += " uri %s" % text(value(action.get("/URI")))
            dest = value(annot.get("/Dest"))
            if dest:
                target = pages.index(dest[0]) + 1 if dest[0] in pages else 0
                line += " dest page %d %s %s %s %s" % (target, dest[1], dest[2], dest[3], dest[4])
            print(line)

main()
