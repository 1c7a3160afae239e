/*
 * Holds one open PDF together with its metadata, conversion settings, fonts, page objects and
 * writers. The constructor wires these parts to each other; Open first closes what was open, then
 * opens the file, asking for a password through RequestPassword when the library calls for one,
 * and fills in the names and metadata. Closing runs through CloseKeepingHeap, which returns the
 * object to the state Open expects. The setters only store values for later use, and the two
 * geometry and bitmap tests at the end work on their arguments alone, apart from a statistics
 * count.
 */
#include "engine/PDFDocument.h"

#include "engine/ContentProbes.h"
#include "engine/HeapBuffers.h"
#include "engine/PasswordCallbackClass.h"
#include "engine/EngineStatistics.h"
#include "engine/InstalledFontCatalogue.h"
#include "engine/PasswordMemory.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "engine/OcrPlugin.h"
#include "pdfmodel/fonts/PDFFontCollection.h"
#include "pdfmodel/fonts/PDFFontFileCollection.h"
#include "platform/pdfl/PdflError.h"
#include "writers/epub/EpubWriter.h"
#include "writers/excel/ExcelWriter.h"
#include "writers/mobi/MobiWriter.h"
#include "writers/rtf/RTFWriter.h"
#include "writers/word/DocWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The OCR setting that keeps the plug-in out of a conversion altogether.
constexpr int kOcrNeverSetting = 2;

constexpr int kPasswordTries = 3;
// Two axes count as perpendicular when they are this close to a right angle.
constexpr double kPerpendicularTolerance = 0.03; // radians

// The leading bytes choose the decoding: FE FF means big-endian UTF-16, EF BB BF means UTF-8, and
// without either mark each byte becomes the character of the same number. FE FF 00 41 gives "A";
// an odd byte left at the end of the UTF-16 form is dropped.
std::u16string DecodeInfoBytes(const std::string& bytes)
{
    std::u16string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                 static_cast<unsigned char>(bytes[i + 1])));
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // PDF 2.0 allows UTF-8 text strings with a byte-order mark.
        text = Utf8ToUtf16(std::string_view(bytes).substr(3));
    } else {
        // The cast to unsigned char matters where char is signed: byte 0xE9 must become 0x00E9,
        // not 0xFFE9.
        for (char byte : bytes)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return text;
}

// The byte forms a typed password may have in the file: UTF-8 (AES-256 files) and,
// for the older security handlers, the 8-bit form of its Latin characters.
std::vector<std::string> PasswordBytes(const std::u16string& password)
{
    std::vector<std::string> forms{Utf16ToUtf8(password)};
    // For "é" the two forms are C3 A9 and E9. A pure ASCII password has the same bytes in both, so
    // it is tried once.
    if (IsCp1252Representable(password)) {
        std::string latin = Utf16ToCp1252(password);
        if (latin != forms.front())
            forms.push_back(std::move(latin));
    }
    return forms;
}

// Overwrites the characters but keeps the strings' lengths. RequestPassword calls this after each
// try, whether granted, refused or ended by a library error.
void WipeBytes(std::vector<std::string>& forms)
{
    for (std::string& form : forms)
        std::fill(form.begin(), form.end(), '\0');
}

} // namespace

PDFDocument::PDFDocument()
    : m_pageDomain(std::make_unique<PDFObjectDomain>()), m_clipDomain(std::make_unique<PDFObjectDomain>()),
      m_fontFiles(std::make_unique<PDFFontFileCollection>()), m_fonts(std::make_unique<PDFFontCollection>()),
      m_rtfWriter(std::make_unique<RTFWriter>()), m_docWriter(std::make_unique<DocWriter>()),
      m_epubWriter(std::make_unique<EpubWriter>()), m_mobiWriter(std::make_unique<MobiWriter>()),
      m_excelWriter(std::make_unique<ExcelWriter>())
{
    m_fontFiles->SetDocument(this);
    m_fonts->SetFontFileCollection(m_fontFiles.get());
    // Every run must be measurable: the fonts match the installed faces the writers name.
    FontServices services;
    services.installedFonts = &InstalledFontCatalogue();
    // Glyphs no map names go to the OCR plug-in, which the document finds (or is refused)
    // the first time a glyph needs it.
    m_glyphRecognizer = std::make_unique<OcrGlyphRecognizer>([this]() -> std::optional<OcrPluginPaths> {
        // Runs when a glyph or the answer version first needs the paths, not at construction, so
        // ocrSetting counts as it stands then. The recogniser keeps the first answer; a later
        // change of the setting does not make it ask again.
        std::u16string workFolder;
        std::u16string library;
        if (ocrSetting == kOcrNeverSetting || !GetOcrPluginPaths(workFolder, library, 1)) {
            return std::nullopt;
        }
        return OcrPluginPaths {Utf16ToUtf8(workFolder), Utf16ToUtf8(library)};
    });
    // The services carry plain pointers to objects this document owns, so both must exist before
    // SetServices hands them on.
    services.recognizer = m_glyphRecognizer.get();
    m_type3Probes = std::make_unique<EngineType3Probes>();
    services.type3Probes = m_type3Probes.get();
    m_fontFiles->SetRecognizer(m_glyphRecognizer.get());
    m_fonts->SetServices(services);
    m_pageDomain->SetDocument(this);
    m_clipDomain->SetDocument(this);
}

PDFDocument::~PDFDocument()
{
    // m_heapReturn gives the heap back once every member is gone; a return here as well
    // would walk the heap and hand its pages back twice.
    CloseKeepingHeap();
}

bool PDFDocument::GetOcrPluginPaths(std::u16string&, std::u16string&, int)
{
    // Names no plug-in: on false the path provider answers nothing, and the recogniser leaves its
    // glyphs unrecognised.
    return false;
}

bool PDFDocument::Open(const std::u16string& path, const void* owner)
{
    Close();
    // Set before the open because RequestPassword, called from within it, passes m_path to the
    // password callback.
    m_path = path;
    try {
        pdfl::PDAuthProcEx authorize = [this](const pdfl::PDDoc& doc) { return RequestPassword(doc); };
        // The document is only read (the page tools copy its pages into new ones): a long
        // one's object streams are decoded at open, so that only the objects its pages
        // need are parsed and kept.
        m_doc = pdfl::PDDocOpenEx(std::filesystem::path(Utf16ToUtf8(path)), authorize, true, std::move(m_knownPages),
                                  true);
        m_knownPages.reset();
        m_pageCount = pdfl::PDDocGetNumPages(m_doc);
    } catch (const pdfl::PdflError& error) {
        Log("[pdf] cannot open %s: %s", Utf16ToUtf8(path).c_str(), error.what());
        // m_doc may already be set when it was counting the pages that failed. The lines below
        // restore the closed state: no document, page count -1, no path.
        pdfl::PDDocClose(m_doc);
        m_doc = {};
        m_pageCount = -1;
        m_path.clear();
        DropPendingPassword(path);
        return false;
    }
    // The password that opened the file serves every later open of it in this run:
    // adding a file, its preview and its conversion ask once.
    CommitPendingPassword(path);
    m_owner = owner;

    m_title = GetInfoString("Title");
    m_author = GetInfoString("Author");
    m_subject = GetInfoString("Subject");
    m_keywords = GetInfoString("Keywords");
    m_creator = GetInfoString("Creator");
    m_producer = GetInfoString("Producer");
    m_creationDate = GetInfoString("CreationDate");
    m_modDate = GetInfoString("ModDate");

    // The folder keeps its slash and the base name loses only the last extension:
    // "/a/b/report.v2.pdf" gives "/a/b/" and "report.v2". A path without a slash has an empty
    // folder.
    size_t slash = m_path.find_last_of(u'/');
    m_folder = slash == std::u16string::npos ? std::u16string() : m_path.substr(0, slash + 1);
    std::u16string fileName = slash == std::u16string::npos ? m_path : m_path.substr(slash + 1);
    size_t dot = fileName.find_last_of(u'.');
    m_baseName = dot == std::u16string::npos ? fileName : fileName.substr(0, dot);
    // GetInfoString gives nothing for a blank title as well, so such a file also goes by its name.
    if (!m_title)
        m_title = m_baseName;
    return true;
}

void PDFDocument::Close()
{
    // Open calls this even when nothing was open; the heap is then left alone.
    if (CloseKeepingHeap())
        ReturnFreedHeap();
}

// Clears what belongs to the document and tells whether one was open. Callbacks, options and the
// page region stay, so a caller can set them before Open, which comes through here first.
bool PDFDocument::CloseKeepingHeap()
{
    const bool wasOpen = static_cast<bool>(m_doc);
    if (m_doc)
        pdfl::PDDocClose(m_doc);
    m_namedDestinations.reset();
    m_sharedDestinations.reset();
    m_doc = {};
    m_pageCount = -1;
    ResetPage();
    m_imageRecordCache.Clear();
    m_lastReworkedPicture.Clear();
    // No page object is left to point at a link target.
    GetLinkTargets().Clear();
    // The page objects that pointed at the fonts are gone.
    m_fonts->Clear();
    m_currentPage = {};
    m_path.clear();
    m_folder.clear();
    m_baseName.clear();
    m_title.reset();
    m_author.reset();
    m_subject.reset();
    m_keywords.reset();
    m_creator.reset();
    m_producer.reset();
    m_creationDate.reset();
    m_modDate.reset();
    m_owner = nullptr;
    // The wipe has to come before clear(), which only sets the length to zero and may leave the
    // characters in memory.
    WipeSecret(m_openPassword);
    m_openPassword.clear();
    m_writerWithinLimits = true;
    m_scan = {};
    m_nextImageId = 0;
    GetStatistics().Reset();
    return wasOpen;
}

// The part of closing that concerns a single page. The document handle, link targets and fonts are
// left to CloseKeepingHeap, which calls this before it clears the last two.
void PDFDocument::ResetPage()
{
    m_pageDomain->Clear(true);
    m_clipDomain->Clear(true);
    m_clipState.Reset();
    m_sequence = 0;
    m_patternDraws = 0;
    m_graphicStates.Clear();
    m_textScales.Clear();
    ClearImageData();
}

// Called by the library during Open; true means that one form of the typed password opened the
// file. Without a callback the request is refused. The callback may be called four times: for
// three tries and then for the closing notice.
bool PDFDocument::RequestPassword(const pdfl::PDDoc& doc)
{
    if (!m_passwordCallback)
        return false;
    std::u16string password;
    for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
        WipeSecret(password);
        // The string carries messages both ways: the callback finds it empty on the first try and
        // holding kTryAgain on later ones, and leaves the typed password in it.
        if (attempt > 0)
            password = std::u16string(PasswordCallbackClass::kTryAgain);
        // False from the callback ends the request at once, without the closing notice below.
        if (!m_passwordCallback(&password, m_path, m_passwordUserData))
            return false;
        bool granted = false;
        std::vector<std::string> forms = PasswordBytes(password);
        try {
            for (const std::string& bytes : forms) {
                granted = pdfl::PDDocPermRequest(doc, pdfl::PDPermReqObjDoc, pdfl::PDPermReqOprOpen, bytes) ==
                          pdfl::PDPermReqGranted;
                if (granted)
                    break;
            }
        } catch (const pdfl::PdflError&) {
            // A library error is not counted as a wrong password: the remaining tries are given
            // up.
            WipeBytes(forms);
            WipeSecret(password);
            return false;
        }
        WipeBytes(forms);
        if (granted) {
            WipeSecret(m_openPassword);
            m_openPassword = password;
            WipeSecret(password);
            return true;
        }
    }
    // Tell the user once that the file stays closed.
    password = std::u16string(PasswordCallbackClass::kGiveUp);
    m_passwordCallback(&password, m_path, m_passwordUserData);
    WipeSecret(password);
    return false;
}

bool PDFDocument::ReportProgress(int page, int total, bool ocr)
{
    // With no callback, or while reports are suppressed, the answer is true, the same as a
    // callback that lets the work go on. The suppression is a count, so it can be nested.
    if (m_progressSuppression > 0 || !m_progressCallback)
        return true;
    return m_progressCallback(m_progressUserData, page, total, ocr);
}

// A text-only run turns off images, paths, shadings and the steps that work on them. Switches not
// named here keep their values, whereas SetOptions replaces the whole set.
void PDFDocument::SetTextOptions(int mode, bool textOnly, bool autoRotate, int ocr, int writerBits)
{
    options.images = !textOnly;
    options.paths = !textOnly;
    options.shadings = !textOnly;
    options.mergeImageTiles = !textOnly;
    options.joinShapes = !textOnly;
    options.removeHidden = !textOnly;
    options.text = true;
    options.applyClips = true;
    options.useMediaBox = false;
    options.autoRotate = autoRotate;
    textMode = mode;
    ocrSetting = ocr;
    writerOptions = writerBits;
}

void PDFDocument::SetOptions(const PDFDocumentOptions& switches, int mode, int ocr, int writerBits)
{
    options = switches;
    textMode = mode;
    ocrSetting = ocr;
    writerOptions = writerBits;
}

void PDFDocument::SetPasswordCallback(PasswordCallback callback, void* userData)
{
    // Only the pointers are stored, so userData must stay valid for as long as the callback can be
    // called.
    m_passwordCallback = callback;
    m_passwordUserData = userData;
}

void PDFDocument::SetProgressCallback(ProgressCallback callback, void* userData)
{
    m_progressCallback = callback;
    m_progressUserData = userData;
}

void PDFDocument::SetPageRegion(bool set, pdfl::ASFixedPoint topLeft, pdfl::ASFixedPoint bottomRight)
{
    // Unsetting leaves the old corners in place; they mean something only while m_hasPageRegion is
    // true.
    m_hasPageRegion = set;
    if (set) {
        m_regionTopLeft = topLeft;
        m_regionBottomRight = bottomRight;
    }
}

std::optional<std::u16string> PDFDocument::GetInfoString(std::string_view key) const
{
    if (!m_doc)
        return std::nullopt;
    std::string bytes;
    // An entry the library cannot read counts as absent, so bad metadata does not make Open fail.
    try {
        bytes = pdfl::PDDocGetInfo(m_doc, key);
    } catch (const pdfl::PdflError&) {
        return std::nullopt;
    }
    std::u16string text = DecodeInfoBytes(bytes);
    // Control characters become blanks before the trimming, which looks for blanks only: a tab,
    // "Report" and a line feed give "Report", and a tab inside the text stays as a blank. Text of
    // nothing but blanks counts as absent.
    for (char16_t& c : text)
        if (c < 32)
            c = u' ';
    size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return std::nullopt;
    size_t last = text.find_last_not_of(u' ');
    return text.substr(first, last - first + 1);
}

// Each output may be null, and those given are filled even when the result is false. The result
// tells whether the two axes (a, b) and (c, d) are close to perpendicular.
bool PDFDocument::GetQuadGeometry(const pdfl::ASFixedMatrix* m, int* angle, int* width, int* height, int* mirrored)
{
    const double a = m->a, b = m->b, c = m->c, d = m->d;
    double degrees = std::atan2(b, a) * 180.0 / std::numbers::pi;
    if (degrees < 0)
        degrees += 360.0;
    // The angle is in degrees times 65536, from 0 to just under 360. An axis pointing along -b
    // gives -90, then 270, stored as 17694720. Rounding can lift 359.999995 to a full turn, which
    // the next step brings back to 0.
    auto fixedDegrees = static_cast<long long>(std::llround(degrees * 65536.0));
    if (fixedDegrees >= 360LL * 65536)
        fixedDegrees -= 360LL * 65536;
    if (angle)
        *angle = static_cast<int>(fixedDegrees);
    if (width)
        *width = static_cast<int>(std::hypot(a, b));
    if (height)
        *height = static_cast<int>(std::hypot(c, d));
    // A negative determinant means the axes change handedness, as with a = 1, d = -1 and b = c =
    // 0.
    if (mirrored)
        *mirrored = a * d - b * c < 0 ? 1 : 0;
    // Cross and dot product give the angle between the axes, and abs makes mirrored ones count
    // alike. Axes (1, 0) and (0.1, 1) are about 1.471 radians apart, 0.1 short of a right angle,
    // so they fail. An axis of length zero gives 0 and fails too.
    double between = std::abs(std::atan2(a * d - b * c, a * c + b * d));
    if (std::abs(between - std::numbers::pi / 2) <= kPerpendicularTolerance)
        return true;
    GetStatistics().Increment(kStatSkewedQuad);
    return false;
}

bool IsGrayBitmap(std::span<const std::uint8_t> pixels, int width, int height, bool* blackAndWhite)
{
    if (width <= 0 || height <= 0)
        return false;
    // Rows of three bytes a pixel are padded to a multiple of four: width 5 needs 15 bytes and
    // takes 16. Widening to size_t first keeps the product from overflowing int.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    // The last row must be there with its padding, or the bitmap is refused.
    if (pixels.size() < stride * static_cast<size_t>(height))
        return false;
    bool onlyBlackAndWhite = true;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 3 * x;
            // Only equality counts, so the order of the colour channels does not matter. The first
            // coloured pixel settles the answer and leaves blackAndWhite unwritten.
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
                return false;
            // A middle gray only clears the flag; the scan goes on because a later pixel may still
            // be coloured.
            if (pixel[0] != 0 && pixel[0] != 255)
                onlyBlackAndWhite = false;
        }
    }
    if (blackAndWhite)
        *blackAndWhite = onlyBlackAndWhite;
    return true;
}
