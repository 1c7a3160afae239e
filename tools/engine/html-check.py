#!/usr/bin/python3
"""Reads HTML files of the HTML export with an HTML5 parser (html5lib; Python's own
html.parser when it is missing) and checks that every picture they name exists.

usage: html-check.py FILE.html... [--text]

Prints one line per file: "FILE: errors=N images=N missing=N" (the HTML 4.0 document type is not counted as an
error), the parse errors and
missing pictures, and with --text the text of the file's paragraphs.
"""
import os
import sys


def check(path, show_text):
    data = open(path, "rb").read()
    sources, texts, errors = [], [], []
    try:
        import html5lib
        parser = html5lib.HTMLParser(strict=False, namespaceHTMLElements=False)
        tree = parser.parse(data)
        # The export declares HTML 4.0 on purpose; everything else must parse cleanly.
        errors = [f"{line}:{column} {code} {info}" for (line, column), code, info in parser.errors
                  if code != "unknown-doctype"]
        sources = [img.get("src") for img in tree.iter("img")]
        for p in tree.iter("p"):
            texts.append("".join(p.itertext()))
    except ImportError:
        import html.parser

        class Reader(html.parser.HTMLParser):
            def __init__(self):
                super().__init__()
                self.in_p = False

            def handle_starttag(self, tag, attrs):
                if tag == "img":
                    sources.append(dict(attrs).get("src"))
                if tag == "p":
                    self.in_p = True
                    texts.append("")

            def handle_endtag(self, tag):
                if tag == "p":
                    self.in_p = False

            def handle_data(self, text):
                if self.in_p:
                    texts[-1] += text

        Reader().feed(data.decode("ascii", "replace"))
    folder = os.path.dirname(os.path.abspath(path))
    missing = [s for s in sources if not s or not os.path.isfile(os.path.join(folder, s))]
    print(f"{path}: errors={len(errors)} images={len(sources)} missing={len(missing)}")
    for error in errors[:10]:
        print("  error:", error)
    for source in missing[:10]:
        print("  missing picture:", source)
    if show_text:
        print("\n".join(texts))
    return not errors and not missing


def main():
    files = [a for a in sys.argv[1:] if a != "--text"]
    if not files:
        print(__doc__)
        return 2
    results = [check(f, "--text" in sys.argv) for f in files]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
