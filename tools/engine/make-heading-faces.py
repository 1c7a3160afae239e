#!/usr/bin/env python3
"""Writes tests/fixtures/engine/heading-faces.pdf with LibreOffice: bold Liberation Sans
headings over Liberation Serif body paragraphs, both embedded.

    python3 tools/engine/make-heading-faces.py tests/fixtures/engine
"""
import os, shutil, signal, subprocess, sys, tempfile

SANS = "font-family:'Liberation Sans'; font-weight:bold; font-size:16pt"
SERIF = "font-family:'Liberation Serif'; font-size:11pt"
# LibreOffice's HTML import leaves the first paragraph off the page: a lead line goes first.
PARAGRAPHS = [
    (SERIF, "Lead line"),
    (SANS, "A Heading in Sans"),
    (SERIF, "The body text follows the heading in a serif face. It runs over several lines so that a "
            "converter must keep its face for every paragraph after the heading, not only the first "
            "line of the first paragraph."),
    (SERIF, "A second paragraph of body text in the same serif face, long enough to wrap onto a second "
            "line of the page as well."),
    (SANS, "Another Heading"),
    (SERIF, "More body text in the serif face after the second heading."),
]

def main(folder):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "heading-faces.html")
        with open(source, "w") as f:
            f.write("<html><body>\n")
            for style, text in PARAGRAPHS:
                f.write(f'<p style="{style}">{text}</p>\n')
            f.write("</body></html>\n")
        profile = os.path.join(tmp, "profile")
        process = subprocess.Popen(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                                    "--convert-to", "pdf:writer_pdf_Export", "--outdir", tmp, source],
                                   start_new_session=True)
        try:
            process.wait(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            sys.exit("LibreOffice did not finish")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(tmp, "heading-faces.pdf"), os.path.join(folder, "heading-faces.pdf"))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/engine")
