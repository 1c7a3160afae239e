#!/usr/bin/env python3
"""Links of a PDF (its link annotations, read with qpdf --json) against a conversion.

usage: link-check.py INPUT.pdf OUTPUT.epub
       link-check.py INPUT.pdf OUTPUT.html   (LibreOffice's HTML of a converted DOC or RTF)

Prints the PDF's link counts, the output's link elements, the output's internal links
that do not resolve to an id, and the distinct targets (pages, addresses) that the
output lost, then one summary line:
  pdf_internal=N pdf_uri=N out_internal=N out_uri=N unresolved=N lost_pages=N lost_uris=N
"""
import html
import json
import re
import subprocess
import sys
import urllib.parse
import zipfile


def qpdf_objects(pdf):
    data = json.loads(subprocess.run(["qpdf", "--json", pdf], capture_output=True, check=True).stdout)
    return data, data["qpdf"][1]


def pdf_links(pdf):
    data, objects = qpdf_objects(pdf)

    def get(value):
        if isinstance(value, str) and value.endswith(" R"):
            entry = objects.get("obj:" + value, {})
            return entry.get("value", entry.get("stream", {}).get("dict"))
        return value

    def text(value):
        value = get(value)
        if isinstance(value, str) and value[:2] in ("u:", "b:"):
            return value[2:] if value.startswith("u:") else bytes.fromhex(value[2:]).decode("latin-1")
        return value

    page_ids = [p["object"] for p in data["pages"]]
    page_index = {ref: i for i, ref in enumerate(page_ids)}
    catalog = next(o["value"] for o in objects.values()
                   if isinstance(o.get("value"), dict) and o["value"].get("/Type") == "/Catalog")

    names = {}

    def walk(node, depth=0):
        node = get(node)
        if not isinstance(node, dict) or depth > 32:
            return
        pairs = get(node.get("/Names", []))
        for i in range(0, len(pairs) - 1, 2):
            names[text(pairs[i])] = get(pairs[i + 1])
        for kid in get(node.get("/Kids", [])):
            walk(kid, depth + 1)

    name_root = get(catalog.get("/Names"))
    if isinstance(name_root, dict) and "/Dests" in name_root:
        walk(name_root["/Dests"])
    old_dests = get(catalog.get("/Dests")) or {}

    def page_of(dest):
        dest = get(dest)
        if isinstance(dest, str):
            key = text(dest)
            dest = names.get(key, get(old_dests.get("/" + key.lstrip("/"))) if isinstance(old_dests, dict) else None)
        dest = get(dest)
        if isinstance(dest, dict):
            dest = get(dest.get("/D"))
        if isinstance(dest, list) and dest:
            return page_index.get(dest[0])
        return None

    internal, uris, unusable = [], [], []
    for ref in page_ids:
        page = get(ref)
        for annot_ref in get(page.get("/Annots", [])) or []:
            annot = get(annot_ref)
            if not isinstance(annot, dict) or annot.get("/Subtype") != "/Link":
                continue
            action = get(annot.get("/A"))
            if isinstance(action, dict) and action.get("/S") == "/URI":
                uris.append(text(action.get("/URI")))
            elif isinstance(action, dict) and action.get("/S") == "/GoTo":
                target = page_of(action.get("/D"))
                (internal if target is not None else unusable).append(target)
            elif annot.get("/Dest") is not None:
                target = page_of(annot.get("/Dest"))
                (internal if target is not None else unusable).append(target)
            else:
                unusable.append(action.get("/S") if isinstance(action, dict) else None)
    return internal, uris, unusable


def epub_links(path):
    ids, hrefs = {}, []
    with zipfile.ZipFile(path) as book:
        for name in book.namelist():
            if not name.endswith(".xhtml"):
                continue
            markup = book.read(name).decode("utf-8")
            short = name.rsplit("/", 1)[-1]
            ids[short] = set(re.findall(r'\bid="([^"]+)"', markup))
            hrefs += [(short, html.unescape(h)) for h in re.findall(r'<a href="([^"]+)"', markup)]
    internal, external, unresolved = [], [], []
    for source, href in hrefs:
        if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", href):
            external.append(href)
            continue
        file, _, anchor = href.partition("#")
        file = file or source
        if anchor not in ids.get(file, set()):
            unresolved.append(href)
        internal.append(anchor)
    return internal, external, unresolved


def html_links(path):
    markup = open(path, encoding="utf-8", errors="replace").read()
    targets = set(re.findall(r'<a (?:name|id)="([^"]+)"', markup)) | set(re.findall(r'\bid="([^"]+)"', markup))
    internal, external, unresolved = [], [], []
    for href in (html.unescape(h) for h in re.findall(r'<a href="([^"]+)"', markup)):
        if href.startswith("#"):
            internal.append(href[1:])
            if href[1:] not in targets:
                unresolved.append(href)
        else:
            external.append(href)
    return internal, external, unresolved


def same_address(a, b):
    norm = lambda u: urllib.parse.unquote(u).rstrip("/")
    return norm(a) == norm(b)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    pdf, output = sys.argv[1], sys.argv[2]
    pdf_internal, pdf_uris, unusable = pdf_links(pdf)
    out_internal, out_external, unresolved = (epub_links if output.endswith(".epub") else html_links)(output)
    out_pages = {int(m.group(1)) for a in out_internal if (m := re.fullmatch(r"bkmpage(\d+)", a))}
    lost_pages = sorted(set(pdf_internal) - out_pages)
    lost_uris = sorted(u for u in set(pdf_uris) if not any(same_address(u, e) for e in out_external))
    print(f"pdf: {len(pdf_internal)} internal links to {len(set(pdf_internal))} pages, "
          f"{len(pdf_uris)} URI links to {len(set(pdf_uris))} addresses, {len(unusable)} without a usable target")
    print(f"output: {len(out_internal)} internal link elements to {len(out_pages)} pages, "
          f"{len(out_external)} address link elements")
    for href in unresolved[:20]:
        print("unresolved:", href)
    for page in lost_pages:
        print("lost page target:", page)
    for uri in lost_uris:
        print("lost address:", uri)
    print(f"pdf_internal={len(pdf_internal)} pdf_uri={len(pdf_uris)} out_internal={len(out_internal)} "
          f"out_uri={len(out_external)} unresolved={len(unresolved)} lost_pages={len(lost_pages)} "
          f"lost_uris={len(lost_uris)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
