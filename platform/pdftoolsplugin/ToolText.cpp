// Watermark and stamp: a text in the standard Helvetica face drawn across pages as page
// content (watermark) or as a stamp annotation with its own appearance (stamp).

#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"
#include "platform/pdftoolsplugin/TextFace.h"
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

// Four decimals, then trailing zeros and a bare point are cut: 12.5000 gives 12.5, 100.0000 gives
// 100, and -0.00001 goes through -0.0000 and -0 to 0. The loop stops at the point at the latest,
// so zeros of the whole part stay. Content streams need this plain form because PDF numbers have
// no exponent.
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

// Needs at least three components. The operator is left to the caller, which adds rg for fills or
// RG for strokes.
std::string Colour(const std::vector<double>& rgb)
{
    return Number(rgb[0]) + " " + Number(rgb[1]) + " " + Number(rgb[2]);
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
    // The new dictionary is hooked into its parent before it is returned. The handle and the page
    // then share one object, so names added later through the handle reach the page.
    if (!sub.isDictionary()) {
        sub = QPDFObjectHandle::newDictionary();
        resources.replaceKey(kind, sub);
    }
    return sub;
}

// A free name in the resource sub-dictionary, bound to `object`.
std::string AddResource(QPDFObjectHandle sub, const std::string& prefix, QPDFObjectHandle object)
{
    // Counts up from 1 until a name is free, so /FvWm gives /FvWm1, or /FvWm2 where the first is
    // taken. Binding a name already in use would change the font or state of the page's own
    // content. The prefix must bring its own slash.
    int suffix = 1;
    std::string name;
    do {
        name = prefix + std::to_string(suffix++);
    } while (sub.hasKey(name));
    sub.replaceKey(name, object);
    return name;
}

// A rectangle in PDF units by its lower left and upper right corners. Width and Height are only
// meaningful when the corners are in that order, which VisibleBox sees to.
struct Box {
    double llx, lly, urx, ury;
    double Width() const { return urx - llx; }
    double Height() const { return ury - lly; }
};

Box VisibleBox(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle::Rectangle r = page.getCropBox().getArrayAsRectangle();
    // A PDF rectangle may name any two opposite corners, so they are put in order: 612 792 0 0
    // becomes 0 0 612 792. A box without area falls back to US Letter, which keeps the later size
    // calculations above zero.
    Box box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    if (box.Width() <= 0 || box.Height() <= 0)
        box = {0, 0, 612, 792};
    return box;
}

int PageRotation(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const int degrees = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
    // Brings the angle into 0 to 359, also for negative values, whose remainder is negative in
    // C++: -90 gives 270 and 450 gives 90. A missing or non-integer entry counts as 0.
    return ((degrees % 360) + 360) % 360;
}

// Unparsing adds the delimiters and any escapes, so a parenthesis or backslash among the codes
// cannot end the string early in the content stream.
std::string PdfString(const std::string& bytes) { return QPDFObjectHandle::newString(bytes).unparse(); }

// Whether the page's content reads without errors. Content that ends inside an array, a
// string or an inline image would swallow anything drawn after it.
bool ContentReadsCleanly(QPDF& pdf, QPDFPageObjectHelper& page)
{
    // The parsed objects are of no interest; the parse is run only for the warnings and exceptions
    // it causes.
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
    // getWarnings hands over the list and empties it, so only warnings of this parse count here.
    // The document's earlier warnings are lost to later callers as well.
    return pdf.getWarnings().empty();
}

} // namespace

// Reads all options before opening the source, draws on each selected page and writes once at the
// end, so an exception on any page leaves before WriteOutput.
void AddWatermark(const ToolRequest& request)
{
    const std::string source = request.RequiredPath("source");
    const std::string output = request.RequiredPath("output");
    const std::u16string text = request.Required("text");
    const int size = request.Number("size", 0, 0, 1000);
    const int opacity = request.Number("opacity", 30, 1, 100);
    const int rotation = request.Number("rotation", 45, -360, 360);
    const std::vector<double> colour = request.Colour("color", 0x808080);
    const bool behind = request.Number("behind", 0, 0, 1) == 1;
    CheckOutputPath(source, output);
    auto pdf = OpenSource(source);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    // The values index the page vector without a further check, so they must be zero-based and
    // below the page count.
    const std::vector<int> selected = SelectPages(request.Text("pages"), static_cast<int>(pages.size()));

    const TextFace face = MakeTextFace(*pdf, text);
    // One indirect state object serves all selected pages; only its resource name is chosen per
    // page. /ca covers fills and /CA strokes, and an opacity of 30 is written as 0.3.
    QPDFObjectHandle state = pdf->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /ExtGState /ca " + Number(opacity / 100.0) + " /CA " + Number(opacity / 100.0) + " >>"));
    // A text without width would otherwise make alongX zero at rotation 0 and the fitted size a
    // division by zero.
    const double unitWidth = std::max(face.unitWidth, 0.001);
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
            // The two sums are the sides of the turned text's bounding box at size 1. With unit
            // width 5 at 45 degrees both are about 4.03, so a 612 by 792 page allows 550.8 / 4.03
            // across and 712.8 / 4.03 up; the smaller, about 137, is taken.
            const double alongY = unitWidth * std::fabs(s) + 0.7 * std::fabs(c);
            fontSize = std::min(0.9 * box.Width() / alongX, 0.9 * box.Height() / alongY);
            fontSize = std::clamp(fontSize, 1.0, 500.0);
        }
        const double w = unitWidth * fontSize, h = 0.7 * fontSize;
        const double cx = box.llx + box.Width() / 2, cy = box.lly + box.Height() / 2;
        // Tm places the start of the baseline, not the middle. From the page centre this goes back
        // half the width along the text direction (c, s) and half the height along its upright
        // (-s, c). At 0 degrees that is cx - w/2, cy - h/2; at 90 degrees it is cx + h/2, cy -
        // w/2.
        const double x = cx - c * w / 2 + s * h / 2, y = cy - s * w / 2 - c * h / 2;
        const std::string fontName = AddResource(PageResources(page, "/Font"), "/FvWm", face.font);
        const std::string stateName = AddResource(PageResources(page, "/ExtGState"), "/FvWmGs", state);
        // The q and Q around the text keep its opacity, colour and font from reaching content that
        // follows, which matters when the watermark comes first.
        const std::string content = "q " + stateName + " gs " + Colour(colour) + " rg BT " + fontName + " " +
                                    Number(fontSize) + " Tf " + Number(c) + " " + Number(s) + " " + Number(-s) + " " +
                                    Number(c) + " " + Number(x) + " " + Number(y) + " Tm " + PdfString(face.codes) +
                                    " Tj ET Q\n";
        if (behind || !ContentReadsCleanly(*pdf, page)) {
            // Under a damaged content the watermark at least stays whole.
            page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), content), true);
        } else {
            // The page's own content may leave its graphics state changed; it is kept
            // apart so the watermark is drawn as asked.
            page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "q\n"), true);
            // This Q closes the q put in front of the page's content, so both streams must be
            // added together. The watermark follows the Q and starts from the restored state.
            page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "Q\n" + content), false);
        }
    }
    WriteOutput(*pdf, output);
}

// Lays out a framed text in the page as shown, turns that rectangle into page space and attaches
// an annotation whose appearance is built anew for each page.
void AddStamp(const ToolRequest& request)
{
    const std::string source = request.RequiredPath("source");
    const std::string output = request.RequiredPath("output");
    const std::u16string original = request.Required("text");
    const std::string position = ToUtf8(request.Text("position", u"top-right"));
    const std::vector<double> colour = request.Colour("color", 0xCC0000);
    // The placement below looks for "right" and "bottom" inside these words and treats top and
    // left as the default. A new word must fit that scheme or get its own case, as "center" has.
    static const std::array<const char*, 5> kPositions = {"top-left", "top-right", "bottom-left", "bottom-right",
                                                          "center"};
    if (std::find(kPositions.begin(), kPositions.end(), position) == kPositions.end())
        throw ToolError(MOLVIRA_BAD_REQUEST, "\"position\" must be one of top-left, top-right, bottom-left, "
                                             "bottom-right, center");
    CheckOutputPath(source, output);
    auto pdf = OpenSource(source);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    const std::vector<int> selected = SelectPages(request.Text("pages"), static_cast<int>(pages.size()));
    const TextFace face = MakeTextFace(*pdf, original);
    const std::string now = QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time());

    for (int index : selected) {
        QPDFPageObjectHelper& page = pages[static_cast<std::size_t>(index)];
        // Placed on the page as it is shown: a turned page shows its box turned clockwise.
        const Box box = VisibleBox(page);
        // Clockwise quarter turns from 0 to 3; an angle between them is rounded down, so 100
        // counts as 1.
        const int turn = PageRotation(page) / 90 % 4;
        const bool sideways = turn % 2 == 1;
        const double shownWidth = sideways ? box.Height() : box.Width();
        const double shownHeight = sideways ? box.Width() : box.Height();
        // 36 points, or a tenth of the shorter side on small pages: a 200 by 300 page gets 20.
        const double margin = std::min({36.0, shownWidth / 10, shownHeight / 10});
        // A framed text of 24 points, smaller when the page is too narrow for it.
        const double unitWidth = std::max(face.unitWidth, 0.001);
        // The 16 is 8 points of padding on each side, matching the 8 in the Td below. On a page
        // 612 wide with a margin of 36, unit width 40 gives 524 / 40 = 13.1. The size never falls
        // below 4, so a very long text can run past the margins.
        const double fontSize = std::clamp(std::min(24.0, (shownWidth - 2 * margin - 16) / unitWidth), 4.0, 24.0);
        const double width = unitWidth * fontSize + 16, height = fontSize + 12;
        // x and y are measured from the lower left corner of the page as shown, with y upwards;
        // this start is the top left place.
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
        // At one quarter turn a shown point (x, y) lies at (width - y, x) in the page's own box.
        // On a 612 by 792 page, a 100 by 36 stamp at the top left has x 36 and y 540, and becomes
        // 36, 36, 72, 136: near the page's own lower left corner, with its sides swapped.
        if (turn == 1)
            rect = {box.llx + box.Width() - y - height, box.lly + x, box.llx + box.Width() - y, box.lly + x + width};
        else if (turn == 2)
            rect = {box.llx + box.Width() - x - width, box.lly + box.Height() - y - height, box.llx + box.Width() - x,
                    box.lly + box.Height() - y};
        else if (turn == 3)
            rect = {box.llx + y, box.lly + box.Height() - x - width, box.llx + y + height, box.lly + box.Height() - x};
        // The frame's 2 point line is inset by 1, so its outer edge meets the BBox and is not
        // clipped. The baseline rises with the font size: 11.28 at size 24.
        const std::string appearanceText = "q " + Colour(colour) + " RG " + Colour(colour) +
                                           " rg 2 w 1 1 " + Number(width - 2) + " " + Number(height - 2) +
                                           " re S BT /F1 " + Number(fontSize) + " Tf 8 " + Number(6 + fontSize * 0.22) +
                                           " Td " + PdfString(face.codes) + " Tj ET Q\n";
        QPDFObjectHandle appearance = QPDFObjectHandle::newStream(pdf.get(), appearanceText);
        QPDFObjectHandle dict = appearance.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
        if (turn != 0) {
            // Drawn turned back against the page's turn, so it reads upright.
            static const std::array<std::array<int, 4>, 4> kTurns = {{{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}}};
            const auto& m = kTurns[static_cast<std::size_t>(turn)];
            // No shift is needed, because a viewer fits the turned BBox into /Rect. At one quarter
            // turn a 100 by 36 box becomes 36 by 100, the same shape as the rectangle, so nothing
            // is stretched.
            dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(QPDFObjectHandle::Matrix(m[0], m[1], m[2], m[3], 0, 0)));
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        // The form has its own resources, so /F1 cannot clash with a font name of the page.
        fonts.replaceKey("/F1", face.font);
        resources.replaceKey("/Font", fonts);
        dict.replaceKey("/Resources", resources);

        QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Stamp"));
        annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(rect.llx, rect.lly, rect.urx, rect.ury)));
        // Takes the request's text, since face.codes are meant for the font and not for reading.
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
        // Made indirect so that the page's list holds a reference, while /P points back to the
        // page.
        AppendAnnotation(page, pdf->makeIndirectObject(annot));
    }
    WriteOutput(*pdf, output);
}

void AppendAnnotation(QPDFPageObjectHelper& page, QPDFObjectHandle annotation)
{
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    // Anything but an array is replaced by a new one. It is hooked into the page first; the append
    // then reaches the page through the shared handle.
    if (!annots.isArray()) {
        annots = QPDFObjectHandle::newArray();
        page.getObjectHandle().replaceKey("/Annots", annots);
    }
    annots.appendItem(annotation);
}

} // namespace molvira
