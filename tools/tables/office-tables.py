#!/usr/bin/python3
"""Tables of a converted document as independent readers see them.

  office-tables.py odt DOCUMENT   LibreOffice converts the document (DOC, RTF) to ODT in a
      private profile and its own process group (killed on time-out); prints one line per
      table:table with its row and column count
  office-tables.py epub BOOK      prints one line per <table> of the book's content files
      with its row count and the cell count of its widest row
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"


def odt(path):
    work = tempfile.mkdtemp(prefix="office-tables-")
    try:
        profile = "file://" + os.path.join(work, "profile")
        args = ["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "odt",
                "--outdir", work, path]
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            proc.wait(timeout=240)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            print("timeout")
            return 2
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".odt")
        if not os.path.exists(out):
            print("no odt")
            return 1
        with zipfile.ZipFile(out) as z:
            root = ET.fromstring(z.read("content.xml"))
        for t in root.iter(TABLE + "table"):
            rows = list(t.iter(TABLE + "table-row"))
            columns = 0
            for c in t.iter(TABLE + "table-column"):
                columns += int(c.get(TABLE + "number-columns-repeated", "1"))
            print("table rows=%d columns=%d" % (len(rows), columns))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def epub(path):
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if not name.endswith((".xhtml", ".html")):
                continue
            text = z.read(name).decode("utf-8", "replace")
            for table in re.findall(r"<table\b.*?</table>", text, re.S):
                rows = re.findall(r"<tr\b.*?</tr>", table, re.S)
                widest = max((len(re.findall(r"<td\b", r)) for r in rows), default=0)
                print("table rows=%d columns=%d" % (len(rows), widest))
    return 0


if __name__ == "__main__":
    sys.exit(odt(sys.argv[2]) if sys.argv[1] == "odt" else epub(sys.argv[2]))
