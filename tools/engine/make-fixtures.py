#!/usr/bin/env python3
"""Writes the small PDF files the engine tests open. Needs Ghostscript and qpdf on PATH:

    python3 tools/engine/make-fixtures.py tests/fixtures/engine

two-pages.pdf            two short text pages (Ghostscript)
user-and-owner.pdf       two-pages.pdf encrypted with AES-256, user password "user",
                         owner password "owner" (qpdf)
owner-only.pdf           encrypted with an empty user password and owner password
                         "owner": opens without a question (qpdf)
latin-password-rc4.pdf   128-bit RC4 with the user password "p\u00e4sswort" stored in its
                         8-bit form (qpdf)
truncated.pdf            the first 300 bytes of two-pages.pdf
"""
import os, subprocess, sys, tempfile

PAGES = ["Page one of the engine fixture.", "Page two of the engine fixture."]

def main(folder):
    os.makedirs(folder, exist_ok=True)
    ps = ["%!PS-Adobe-3.0", "/Helvetica findfont 14 scalefont setfont"]
    for text in PAGES:
        ps += [f"72 720 moveto ({text}) show", "showpage"]
    plain = os.path.join(folder, "two-pages.pdf")
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "two-pages.ps")
        with open(source, "w") as f:
            f.write("\n".join(ps) + "\n")
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        "-dCompatibilityLevel=1.4", f"-sOutputFile={plain}", source], check=True)
    subprocess.run(["qpdf", "--encrypt", "user", "owner", "256", "--",
                    plain, os.path.join(folder, "user-and-owner.pdf")], check=True)
    subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--",
                    plain, os.path.join(folder, "owner-only.pdf")], check=True)
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "p\u00e4sswort", "\u00f6wner", "128",
                    "--use-aes=n", "--", plain, os.path.join(folder, "latin-password-rc4.pdf")], check=True)
    with open(plain, "rb") as f:
        head = f.read(300)
    with open(os.path.join(folder, "truncated.pdf"), "wb") as f:
        f.write(head)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/engine")
