#!/bin/sh
# Makes the font fixture PDFs of tests/fixtures/fonts from real producers:
# LibreOffice (simple TrueType subsets with ToUnicode), cairo through pdftocairo (CID
# TrueType with Identity-H), Ghostscript (Type 1C without ToUnicode, a symbolic font with
# its built-in encoding, a Type 3 font), plus two hand edits of a LibreOffice file made
# with qpdf's QDF mode (no ToUnicode; a ToUnicode map that sends every code to "A").
#
# Usage: tools/fonts/make_font_fixtures.sh [output folder]
set -eu
out=${1:-$(dirname "$0")/../../tests/fixtures/fonts}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="file://$work/profile"

office() {  # office <input> <filter options>
    timeout 180 soffice --headless "-env:UserInstallation=$profile" --infilter="$2" \
        --convert-to pdf --outdir "$work" "$1" >/dev/null 2>&1
}

printf 'The quick brown fox jumps over the lazy dog.\nBold words and italic words in one line.\n' > "$work/latin.txt"
office "$work/latin.txt" "Text (encoded):UTF8,,Liberation Serif,en-US"
cp "$work/latin.pdf" "$out/libreoffice-truetype.pdf"

printf 'Ελληνικά και русский текст: Привет мир. Mathematical \360\235\220\200\360\235\220\201 done.\n' > "$work/unicode.txt"
office "$work/unicode.txt" "Text (encoded):UTF8,,DejaVu Sans,en-US"
cp "$work/unicode.pdf" "$out/libreoffice-unicode.pdf"

pdftocairo -pdf "$work/unicode.pdf" "$out/cairo-cid-identity-h.pdf"
pdftocairo -pdf "$work/latin.pdf" "$out/cairo-truetype.pdf"

cat > "$work/type1.ps" <<'PS'
%!PS
/NimbusSans-Regular findfont 14 scalefont setfont
72 720 moveto (Type one text without a map: office hours) show
/StandardSymbolsPS findfont 14 scalefont setfont
72 690 moveto (abgd) show
showpage
PS
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$out/ghostscript-type1.pdf" "$work/type1.ps"

cat > "$work/type3.ps" <<'PS'
%!PS
% A Type 3 font: "a" and "b" are boxes, "space" paints nothing.
8 dict begin
/FontType 3 def
/FontMatrix [0.001 0 0 0.001 0 0] def
/FontBBox [0 0 600 700] def
/Encoding 256 array def
0 1 255 { Encoding exch /.notdef put } for
Encoding 97 /a put
Encoding 98 /b put
Encoding 32 /space put
/CharProcs 4 dict def
CharProcs begin
/.notdef { } def
/a { 50 0 moveto 450 0 lineto 450 500 lineto 50 500 lineto closepath fill } def
/b { 50 0 moveto 450 0 lineto 450 700 lineto 50 700 lineto closepath fill } def
/space { } def
end
/BuildGlyph {
  exch begin
  dup /space eq { 250 0 setcharwidth } { 500 0 0 0 500 700 setcachedevice } ifelse
  CharProcs exch get exec
  end
} def
/BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } def
currentdict
end
/BoxFont exch definefont pop
/BoxFont findfont 20 scalefont setfont
72 720 moveto (ab ba) show
showpage
PS
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$out/ghostscript-type3.pdf" "$work/type3.ps"

# Hand edits of the LibreOffice file, in QDF form so streams can be changed as text.
qpdf --qdf --object-streams=disable "$out/libreoffice-truetype.pdf" "$work/qdf.pdf"
python3 - "$work/qdf.pdf" "$work" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
no_map = re.sub(rb'/ToUnicode \d+ 0 R', b'', data)
open(sys.argv[2] + '/no-map.qdf', 'wb').write(no_map)
def all_a(m):
    return re.sub(rb'<([0-9A-Fa-f]{2})> <[0-9A-Fa-f]{4}>', rb'<\1> <0041>', m.group(0))
same = re.sub(rb'beginbfchar.*?endbfchar', all_a, data, flags=re.S)
same = re.sub(rb'beginbfrange.*?endbfrange', b'0 beginbfrange\nendbfrange', same, flags=re.S)
open(sys.argv[2] + '/same.qdf', 'wb').write(same)
PY
for name in no-map same; do
    fix-qdf < "$work/$name.qdf" > "$work/$name.fixed"
    qpdf --compress-streams=y --object-streams=generate "$work/$name.fixed" "$work/$name.pdf"
done
cp "$work/no-map.pdf" "$out/truetype-no-tounicode.pdf"
cp "$work/same.pdf" "$out/tounicode-all-same.pdf"
