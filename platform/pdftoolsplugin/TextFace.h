#pragma once
// The face a tool's text is drawn in: the standard Helvetica when the WinAnsi encoding
// holds every character of the text, else an installed TrueType face embedded whole, with
// one code per distinct character and a Unicode map, so readers get the text back.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace molvira {

struct TextFace {
    QPDFObjectHandle font;  // the font dictionary (indirect)
    std::string codes;      // the text in the font's codes, ready for a string operand
    double unitWidth = 0;   // the text's width at size 1
};

TextFace MakeTextFace(QPDF& pdf, const std::u16string& text);

} // namespace molvira
