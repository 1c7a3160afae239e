#!/usr/bin/python3
"""faces_check.py KIND FILE: prints "word<TAB>face" for every word of a converted document,
read back from the file itself. KIND is rtf (font table and \\f codes, \\plain resets),
doc (through LibreOffice's flat ODT, private profile, own process group, time-out) or epub
(the style sheet's font-family of each span's style class)."""
import html.parser, os, re, shutil, signal, subprocess, sys, tempfile, zipfile


def rtf_words(data):
    fonts = {}
    for number, name in re.findall(r"\{\\f(\d+)[^{}]*?(?:\{\\\*\\panose [0-9a-fA-F]*\})?\s*([^;{}]*);\}", data):
        fonts[int(number)] = re.sub(r"\\[a-z]+-?\d* ?", "", name).strip()
    default = int(re.search(r"\\deff(\d+)", data).group(1)) if re.search(r"\\deff(\d+)", data) else 0
    out, stack, font, word, skip = [], [], default, "", []
    tokens = re.finditer(r"\\([a-z]+)(-?\d+)? ?|\\'([0-9a-f]{2})|\\u(-?\d+)\??|\\(.)|([{}])|([^\\{}]+)", data)
    depth_skip = None
    for t in tokens:
        control, number, hexa, uni, symbol, brace, text = t.groups()
        if brace == "{":
            stack.append(font)
            continue
        if brace == "}":
            if depth_skip is not None and len(stack) == depth_skip:
                depth_skip = None
            font = stack.pop() if stack else default
            continue
        if depth_skip is not None:
            continue
        if symbol == "*" or control in ("fonttbl", "colortbl", "stylesheet", "info"):
            depth_skip = len(stack)
            continue
        if control == "f" and number is not None:
            font = int(number)
        elif control == "plain":
            font = default
        elif control in ("par", "line", "sect", "cell", "row"):
            text = " "
        if text:
            for ch in text.replace("\n", "").replace("\r", ""):
                if ch.isalnum():
                    word += ch
                elif word:
                    out.append((word, fonts.get(font, "?")))
                    word = ""
    if word:
        out.append((word, fonts.get(font, "?")))
    return out


def odt_words(fodt):
    styles = {}
    for name, body in re.findall(r'<style:style style:name="([^"]+)"[^>]*>(.*?)</style:style>', fodt, re.S):
        face = re.search(r'style:font-name="([^"]+)"', body)
        if face:
            styles[name] = face.group(1)
    body = fodt[fodt.index("<office:text"):]
    out = []
    # A word may be cut into several spans (spacing changes inside it): the paragraph's
    # characters are gathered with their faces, and a word takes its first letter's face.
    for paragraph in re.findall(r"<text:p\b[^>]*>(.*?)</text:p>", body, re.S):
        chars = []
        for name, text in re.findall(r'<text:span text:style-name="([^"]+)"[^>]*>([^<]*)', paragraph):
            chars.extend((c, styles.get(name, "?")) for c in text)
        word, face = "", "?"
        for c, f in chars + [(" ", "?")]:
            if c.isalnum():
                if not word:
                    face = f
                word += c
            elif word:
                out.append((word, face))
                word = ""
    return out


def doc_words(path):
    folder = tempfile.mkdtemp(prefix="faces-check-")
    try:
        argv = ["soffice", "-env:UserInstallation=file://" + os.path.join(folder, "profile"), "--headless",
                "--norestore", "--convert-to", "fodt", "--outdir", folder, path]
        process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            process.wait(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            sys.exit("LibreOffice did not finish")
        out = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".fodt")
        with open(out, encoding="utf-8") as handle:
            return odt_words(handle.read())
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class SpanFaces(html.parser.HTMLParser):
    def __init__(self, faces):
        super().__init__(convert_charrefs=True)
        self.faces, self.stack, self.out = faces, [], []

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        face = next((self.faces[c] for c in classes if c in self.faces), None)
        self.stack.append(face if face else (self.stack[-1] if self.stack else "?"))

    def handle_endtag(self, tag):
        if self.stack:
            self.stack.pop()

    def handle_data(self, data):
        for word in re.findall(r"\w+", data):
            self.out.append((word, self.stack[-1] if self.stack else "?"))


def epub_words(path):
    with zipfile.ZipFile(path) as book:
        names = book.namelist()
        css = "".join(book.read(n).decode("utf-8") for n in names if n.endswith(".css"))
        faces = {m.group(1): m.group(2).strip().strip('"')
                 for m in re.finditer(r"\.([\w-]+)\s*\{[^}]*?font-family:\s*([^;]+);", css)}
        out = []
        for name in sorted(n for n in names if n.endswith(".xhtml")):
            body = book.read(name).decode("utf-8")
            parser = SpanFaces(faces)
            parser.feed(body[body.find("<body"):])
            out.extend(parser.out)
        return out


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "rtf":
        with open(path, encoding="latin-1") as handle:
            words = rtf_words(handle.read())
    elif kind == "doc":
        words = doc_words(path)
    elif kind == "epub":
        words = epub_words(path)
    else:
        sys.exit("unknown kind")
    for word, face in words:
        print(f"{word}\t{face}")


if __name__ == "__main__":
    main()
