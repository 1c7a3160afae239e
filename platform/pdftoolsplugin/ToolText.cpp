// Watermark and stamp: a text in the standard Helvetica face drawn across pages as page
// content (watermark) or as a stamp annotation with its own appearance (stamp).

#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"
#include "platform/pdftoolsplugin/ToolTools.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace molvira {
namespace {

// Advance widths (1/1000 em) of Helvetica for the WinAnsi codes 32 to 255.
constexpr std::array<uint16_t, 224> kHelveticaWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 556,
    556, 350, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,
    350, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 350, 500, 667,
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 222, 222, 222, 222,
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
};

// The characters of WinAnsi codes 0x80 to 0x9F (0 where the code is unused).
constexpr std::array<char16_t, 32> kWinAnsiHigh = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// The text in WinAnsi codes; characters the encoding lacks become "?", line breaks and
// other controls blanks.
std::string ToWinAnsi(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x20) {
            out += ' ';
        } else if (c < 0x7F || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
        } else {
            const auto found = std::find(kWinAnsiHigh.begin(), kWinAnsiHigh.end(), c);
            if (c != 0 && found != kWinAnsiHigh.end())
                out += static_cast<char>(0x80 + (found - kWinAnsiHigh.begin()));
            else if (c < 0xDC00 || c > 0xDFFF)  // one mark for a surrogate pair
                out += '?';
        }
    }
    return out;
}

// Width of WinAnsi text at size 1.
double TextWidth(const std::string& codes)
{
    double width = 0;
    for (unsigned char c : codes)
        width += c >= 32 ? kHelveticaWidths[c - 32] : 278;
    return width / 1000.0;
}

std::string Number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string text = buffer;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

std::string Colour(const std::vector<double>& rgb)
{
    return Number(rgb[0]) + " " + Number(rgb[1]) + " " + Number(rgb[2]);
}

QPDFObjectHandle MakeFont(QPDF& pdf)
{
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

// The page's own resource sub-dictionary of `kind` (made when missing; an inherited
// resource dictionary is copied onto the page first).
QPDFObjectHandle PageResources(QPDFPageObjectHelper& page, const std::string& kind)
{
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle sub = resources.getKey(kind);
    if (!sub.isDictionary()) {
        sub = QPDFObjectHandle::newDictionary();
        resources.replaceKey(kind, sub);
    }
    return sub;
}

// A free name in the resource sub-dictionary, bound to `object`.
std::string AddResource(QPDFObjectHandle sub, const std::string& prefix, QPDFObjectHandle object)
{
    int suffix = 1;
    std::string name;
    do {
        name = prefix + std::to_string(suffix++);
    } while (sub.hasKey(name));
    sub.replaceKey(name, object);
    return name;
}

struct Box {
    double llx, lly, urx, ury;
    double Width() const { return urx - llx; }
    double Height() const { return ury - lly; }
};

Box VisibleBox(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle::Rectangle r = page.getCropBox().getArrayAsRectangle();
    Box box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    if (box.Width() <= 0 || box.Height() <= 0)
        box = {0, 0, 612, 792};
    return box;
}

int PageRotation(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const int degrees = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
    return ((degrees % 360) + 360) % 360;
}

std::string PdfString(const std::string& bytes) { return QPDFObjectHandle::newString(bytes).unparse(); }

// Whether the page's content reads without errors. Content that ends inside an array, a
// string or an inline image would swallow anything drawn after it.
bool ContentReadsCleanly(QPDF& pdf, QPDFPageObjectHelper& page)
{
    struct Ignore : QPDFObjectHandle::ParserCallbacks {
        void handleObject(QPDFObjectHandle) override {}
        void handleEOF() override {}
    } ignore;
    pdf.getWarnings();  // forgets the warnings so far
    try {
        page.parseContents(&ignore);
    } catch (const std::exception&) {
        return false;
    }
    return pdf.getWarnings().empty();
}

} // namespace

void AddWatermark(const ToolRequest& request)
{
    const std::string source = request.RequiredPath("source");
    const std::string output = request.RequiredPath("output");
    const std::string text = ToWinAnsi(request.Required("text"));
    const int size = request.Number("size", 0, 0, 1000);
    const int opacity = request.Number("opacity", 30, 1, 100);
    const int rotation = request.Number("rotation", 45, -360, 360);
    const std::vector<double> colour = request.Colour("color", 0x808080);
    const bool behind = request.Number("behind", 0, 0, 1) == 1;
    CheckOutputPath(source, output);
    auto pdf = OpenSource(source);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    const std::vector<int> selected = SelectPages(request.Text("pages"), static_cast<int>(pages.size()));

    QPDFObjectHandle font = MakeFont(*pdf);
    QPDFObjectHandle state = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /ExtGState /ca " + Number(opacity / 100.0) + " /CA " + Number(opacity / 100.0) + " >>"));
    const double unitWidth = std::max(TextWidth(text), 0.001);
    for (int index : selected) {
        QPDFPageObjectHelper& page = pages[static_cast<std::size_t>(index)];
        const Box box = VisibleBox(page);
        // Turned with the page, so the text lies at the asked angle as the page is shown.
        const double radians = (rotation + PageRotation(page)) * M_PI / 180.0;
        const double c = std::cos(radians), s = std::sin(radians);
        double fontSize = size;
        if (fontSize <= 0) {
            // As large as fits nine tenths of the page; the text's height is taken as
            // 0.7 of its size.
            const double alongX = unitWidth * std::fabs(c) + 0.7 * std::fabs(s);
            const double alongY = unitWidth * std::fabs(s) + 0.7 * std::fabs(c);
            fontSize = std::min(0.9 * box.Width() / alongX, 0.9 * box.Height() / alongY);
            fontSize = std::clamp(fontSize, 1.0, 500.0);
        }
        const double w = unitWidth * fontSize, h = 0.7 * fontSize;
        const double cx = box.llx + box.Width() / 2, cy = box.lly + box.Height() / 2;
        const double x = cx - c * w / 2 + s * h / 2, y = cy - s * w / 2 - c * h / 2;
        const std::string fontName = AddResource(PageResources(page, "/Font"), "/FvWm", font);
        const std::string stateName = AddResource(PageResources(page, "/ExtGState"), "/FvWmGs", state);
        const std::string content = "q " + stateName + " gs " + Colour(colour) + " rg BT " + fontName + " " +
                                    Number(fontSize) + " Tf " + Number(c) + " " + Number(s) + " " + Number(-s) + " " +
                                    Number(c) + " " + Number(x) + " " + Number(y) + " Tm " + PdfString(text) +
                                    " Tj ET Q\n";
        if (behind || !ContentReadsCleanly(*pdf, page)) {
            // Under a damaged content the watermark at least stays whole.
            page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), content), true);
        } else {
            // The page's own content may leave its graphics state changed; it is kept
            // apart so the watermark is drawn as asked.
            page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "q\n"), true);
            page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "Q\n" + content), false);
        }
    }
    WriteOutput(*pdf, output);
}

void AddStamp(const ToolRequest& request)
{
    const std::string source = request.RequiredPath("source");
    const std::string output = request.RequiredPath("output");
    const std::u16string original = request.Required("text");
    const std::string text = ToWinAnsi(original);
    const std::string position = ToUtf8(request.Text("position", u"top-right"));
    const std::vector<double> colour = request.Colour("color", 0xCC0000);
    static const std::array<const char*, 5> kPositions = {"top-left", "top-right", "bottom-left", "bottom-right",
                                                          "center"};
    if (std::find(kPositions.begin(), kPositions.end(), position) == kPositions.end())
        throw ToolError(MOLVIRA_BAD_REQUEST, "\"position\" must be one of top-left, top-right, bottom-left, "
                                             "bottom-right, center");
    CheckOutputPath(source, output);
    auto pdf = OpenSource(source);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    const std::vector<int> selected = SelectPages(request.Text("pages"), static_cast<int>(pages.size()));
    QPDFObjectHandle font = MakeFont(*pdf);
    const std::string now = QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time());

    for (int index : selected) {
        QPDFPageObjectHelper& page = pages[static_cast<std::size_t>(index)];
        // Placed on the page as it is shown: a turned page shows its box turned clockwise.
        const Box box = VisibleBox(page);
        const int turn = PageRotation(page) / 90 % 4;
        const bool sideways = turn % 2 == 1;
        const double shownWidth = sideways ? box.Height() : box.Width();
        const double shownHeight = sideways ? box.Width() : box.Height();
        const double margin = std::min({36.0, shownWidth / 10, shownHeight / 10});
        // A framed text of 24 points, smaller when the page is too narrow for it.
        const double unitWidth = std::max(TextWidth(text), 0.001);
        const double fontSize = std::clamp(std::min(24.0, (shownWidth - 2 * margin - 16) / unitWidth), 4.0, 24.0);
        const double width = unitWidth * fontSize + 16, height = fontSize + 12;
        double x = margin, y = shownHeight - margin - height;
        if (position.find("right") != std::string::npos)
            x = shownWidth - margin - width;
        if (position.find("bottom") != std::string::npos)
            y = margin;
        if (position == "center") {
            x = (shownWidth - width) / 2;
            y = (shownHeight - height) / 2;
        }
        // The shown rectangle in the page's own space.
        Box rect{box.llx + x, box.lly + y, box.llx + x + width, box.lly + y + height};
        if (turn == 1)
            rect = {box.llx + box.Width() - y - height, box.lly + x, box.llx + box.Width() - y, box.lly + x + width};
        else if (turn == 2)
            rect = {box.llx + box.Width() - x - width, box.lly + box.Height() - y - height, box.llx + box.Width() - x,
                    box.lly + box.Height() - y};
        else if (turn == 3)
            rect = {box.llx + y, box.lly + box.Height() - x - width, box.llx + y + height, box.lly + box.Height() - x};
        const std::string appearanceText = "q " + Colour(colour) + " RG " + Colour(colour) +
                                           " rg 2 w 1 1 " + Number(width - 2) + " " + Number(height - 2) +
                                           " re S BT /F1 " + Number(fontSize) + " Tf 8 " + Number(6 + fontSize * 0.22) +
                                           " Td " + PdfString(text) + " Tj ET Q\n";
        QPDFObjectHandle appearance = QPDFObjectHandle::newStream(pdf.get(), appearanceText);
        QPDFObjectHandle dict = appearance.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
        if (turn != 0) {
            // Drawn turned back against the page's turn, so it reads upright.
            static const std::array<std::array<int, 4>, 4> kTurns = {{{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}}};
            const auto& m = kTurns[static_cast<std::size_t>(turn)];
            dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(QPDFObjectHandle::Matrix(m[0], m[1], m[2], m[3], 0, 0)));
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        resources.replaceKey("/Font", fonts);
        dict.replaceKey("/Resources", resources);

        QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Stamp"));
        annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(rect.llx, rect.lly, rect.urx, rect.ury)));
        annot.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString(ToUtf8(original)));
        annot.replaceKey("/Name", QPDFObjectHandle::newName("/Draft"));
        annot.replaceKey("/F", QPDFObjectHandle::newInteger(4));  // printed
        annot.replaceKey("/M", QPDFObjectHandle::newString(now));
        annot.replaceKey("/C", QPDFObjectHandle::newArray({QPDFObjectHandle::newReal(colour[0], 4),
                                                           QPDFObjectHandle::newReal(colour[1], 4),
                                                           QPDFObjectHandle::newReal(colour[2], 4)}));
        annot.replaceKey("/P", page.getObjectHandle());
        QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", appearance);
        annot.replaceKey("/AP", ap);
        AppendAnnotation(page, pdf->makeIndirectObject(annot));
    }
    WriteOutput(*pdf, output);
}

void AppendAnnotation(QPDFPageObjectHelper& page, QPDFObjectHandle annotation)
{
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (!annots.isArray()) {
        annots = QPDFObjectHandle::newArray();
        page.getObjectHandle().replaceKey("/Annots", annots);
    }
    annots.appendItem(annotation);
}

} // namespace molvira
