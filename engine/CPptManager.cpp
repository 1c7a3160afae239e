/*
 * Builds an OpenDocument package by hand from page pictures and has LibreOffice convert it.
 * ImagesToPpt drives the work: it calls the caller's render function page by page, loads and
 * deletes each JPEG, places it with PictureSide and FitPicture, then zips the pictures with the
 * generated XML parts and starts the conversion. The work folder made by the constructor holds the
 * package and is removed with the object. A missing LibreOffice is reported by an exception, the
 * other failures handled here by 0 and m_lastError.
 */
#include "engine/CPptManager.h"

#include "engine/StopFlag.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/imaging/CxImage.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficeError.h"
#include "platform/os/SpecialFolders.h"
#include "platform/zip/ZipWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

constexpr char kNotInstalled[] = "You must have Microsoft Office PowerPoint installed.";
constexpr double kHimetricToPoints = 0.03779575175750246;
// A new presentation's slide: 10 x 7.5 inches.
constexpr int kSlideLong = 720;
constexpr int kSlideShort = 540;

// Keeps a picture's file bytes together with its position until the package is written.
struct Slide {
    std::vector<std::uint8_t> jpeg;
    CPptManager::Placement place;
};

std::string Points(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fpt", value);
    return text;
}

std::string ColorText(std::int32_t color)
{
    // Red sits in the lowest byte, so 0x00FF8000 becomes #0080FF. The text and its NUL fill the
    // eight bytes exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return text;
}

// Shared by the root elements of content.xml and styles.xml. It ends with an attribute, so it must
// stand inside the start tag, before the closing bracket.
constexpr char kNamespaces[] =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2")";

// The names PM1 and Default tie the parts together: the master page refers to the layout, and each
// slide in ContentXml refers to the master page by name.
std::string StylesXml(int slideWidth, int slideHeight, bool portrait)
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") + "\n<office:document-styles" + kNamespaces +
           // LibreOffice takes the slide size from the master page only when the file has
           // a (here empty) common styles element.
           "><office:styles/><office:automatic-styles><style:page-layout style:name=\"PM1\"><style:page-layout-properties"
           " fo:margin-top=\"0pt\" fo:margin-bottom=\"0pt\" fo:margin-left=\"0pt\" fo:margin-right=\"0pt\"" +
           " fo:page-width=\"" + Points(slideWidth) + "\" fo:page-height=\"" + Points(slideHeight) +
           "\" style:print-orientation=\"" + (portrait ? "portrait" : "landscape") +
           "\"/></style:page-layout></office:automatic-styles><office:master-styles>"
           "<style:master-page style:name=\"Default\" style:page-layout-name=\"PM1\"/>"
           "</office:master-styles></office:document-styles>\n";
}

// All slides share the one style dp1, so the background colour and the advance settings apply to
// the whole presentation.
std::string ContentXml(const std::vector<Slide>& slides, const PptExportParams& params)
{
    std::string transition;
    // Advance on click only, after the time only, neither, or both. A slide that
    // advances after a time is "automatic"; the others wait for the presenter.
    const bool timed = params.advanceMode == 2 || params.advanceMode == 4;
    if (timed) {
        char duration[48];
        // The time is written as an ISO 8601 duration, 2.5 seconds as PT2.500S; a negative value
        // becomes zero.
        std::snprintf(duration, sizeof duration, "PT%.3fS", params.advanceSeconds > 0 ? params.advanceSeconds : 0.0);
        transition = std::string(" presentation:transition-type=\"automatic\" presentation:duration=\"") + duration + "\"";
    } else {
        transition = " presentation:transition-type=\"manual\"";
    }
    std::string xml = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") + "\n<office:document-content" +
                      kNamespaces +
                      "><office:automatic-styles><style:style style:name=\"dp1\" style:family=\"drawing-page\">"
                      "<style:drawing-page-properties draw:fill=\"solid\" draw:fill-color=\"" +
                      ColorText(params.backgroundColor) + "\"" + transition +
                      "/></style:style></office:automatic-styles><office:body><office:presentation>";
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const CPptManager::Placement& p = slides[i].place;
        // Numbering from 1 must match ManifestXml and the archive entries in ImagesToPpt: the
        // first slide shows Pictures/slide1.jpg, and a different name in one place would break the
        // link.
        const std::string n = std::to_string(i + 1);
        xml += "<draw:page draw:name=\"page" + n + "\" draw:style-name=\"dp1\" draw:master-page-name=\"Default\">"
               "<draw:frame draw:name=\"Picture " + n + "\" svg:x=\"" + Points(p.left) + "\" svg:y=\"" +
               Points(p.top) + "\" svg:width=\"" + Points(p.width) + "\" svg:height=\"" + Points(p.height) +
               "\"><draw:image xlink:href=\"Pictures/slide" + n +
               ".jpg\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></draw:page>";
    }
    xml += "</office:presentation></office:body></office:document-content>\n";
    return xml;
}

std::string ManifestXml(std::size_t slideCount)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
<manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.presentation"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
)";
    for (std::size_t i = 1; i <= slideCount; ++i)
        xml += "<manifest:file-entry manifest:full-path=\"Pictures/slide" + std::to_string(i) +
               ".jpg\" manifest:media-type=\"image/jpeg\"/>\n";
    xml += "</manifest:manifest>\n";
    return xml;
}

void RemoveFile(const std::u16string& path)
{
    if (path.empty())
        return;
    // The error_code overload keeps a file that cannot be removed from throwing, so clean-up never
    // replaces the result being reported.
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(Utf16ToUtf8(path)), ignored);
}

} // namespace

CPptManager::CPptManager()
{
    std::string pattern = os::GetTempFolder() + "/PdfToPpt-XXXXXX";
    // mkdtemp fills in the X characters in place. When it fails, m_folder stays empty, which
    // ImagesToPpt reports as an error and the destructor takes as nothing to remove.
    if (::mkdtemp(pattern.data()))
        m_folder = pattern;
}

CPptManager::~CPptManager()
{
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

int CPptManager::PictureSide(int pixels, int dpi)
{
    if (pixels <= 0)
        return 0;
    // A picture without a usable resolution counts as 96 dpi, which also keeps the division below
    // from dividing by zero.
    if (dpi <= 0)
        dpi = 96;
    // Adding half the dpi rounds to the nearest unit, and long long keeps the product from
    // overflowing for large pictures. For 1654 pixels at 200 dpi this gives 21006, and the result
    // is 793 after truncation.
    const long long himetric = (static_cast<long long>(pixels) * 2540 + dpi / 2) / dpi;
    return static_cast<int>(static_cast<double>(himetric) * kHimetricToPoints);
}

CPptManager::Placement CPptManager::FitPicture(double width, double height, int slideWidth, int slideHeight)
{
    Placement p{0, 0, width, height};
    // An empty picture is returned unscaled, because the factors below divide by its sides.
    if (width <= 0 || height <= 0)
        return p;
    // Both sides take the same factor, so the proportions of the picture are kept.
    auto scale = [&p](double factor) {
        p.width *= factor;
        p.height *= factor;
    };
    if (height > width) {
        // Filling the height can leave the picture too wide for a portrait slide, hence the second
        // step: 800 x 1000 on a 540 x 720 slide becomes 576 x 720, then 540 x 675.
        scale(slideHeight / p.height);
        if (p.width > slideWidth)
            scale(slideWidth / p.width);
        // The free width is cut to a whole number before it is halved: 793 x 1122 on a 720 x 540
        // slide becomes about 381.66 wide, leaving 338, so left is 169.
        p.left = static_cast<int>(slideWidth - p.width) / 2;
    } else {
        scale(slideWidth / p.width);
        if (p.height > slideHeight)
            scale(slideHeight / p.height);
        p.top = static_cast<int>(slideHeight - p.height) / 2;
    }
    return p;
}

int CPptManager::ImagesToPpt(const PptExportParams& params)
{
    Log("CPptManager::ImagesToPpt()");
    m_lastError.clear();
    // Checked before any page is rendered, so a missing program is reported without wasted work.
    if (!office::FindOfficeProgram())
        throw std::runtime_error(kNotInstalled);
    if (m_folder.empty() || params.render == nullptr || params.pageCount <= 0) {
        m_lastError = "no work folder or no slides";
        return 0;
    }
    // Any value other than 2 gives a landscape slide.
    const bool portrait = params.orientation == 2;
    const int slideWidth = portrait ? kSlideShort : kSlideLong;
    const int slideHeight = portrait ? kSlideLong : kSlideShort;

    Log("add images into slides");
    std::vector<Slide> slides;
    for (int n = 1; n <= params.pageCount; ++n) {
        std::u16string picture;
        if (!params.render(params.userData, n, picture)) {
            // The render function may have set a path before it failed, so the picture is removed
            // here too; an empty path is ignored.
            RemoveFile(picture);
            m_lastError = "the picture of slide " + std::to_string(n) + " could not be made";
            Log("Error adding pics and slides");
            return 0;
        }
        Slide slide;
        {
            // The inner scope closes the stream before the file is removed. A file that cannot be
            // opened leaves jpeg empty, which is caught below together with undecodable data.
            std::ifstream in(std::filesystem::path(Utf16ToUtf8(picture)), std::ios::binary);
            slide.jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        RemoveFile(picture);
        // The decoded image serves only to give size and resolution; the package gets the JPEG
        // bytes held in slide.jpeg.
        imaging::CxImage image;
        if (slide.jpeg.empty() || !image.Decode(slide.jpeg, imaging::kTypeJpg)) {
            m_lastError = "the picture of slide " + std::to_string(n) + " cannot be read";
            Log("Error adding pics and slides");
            return 0;
        }
        slide.place = FitPicture(PictureSide(image.GetWidth(), image.GetXDPI()),
                                 PictureSide(image.GetHeight(), image.GetYDPI()), slideWidth, slideHeight);
        slides.push_back(std::move(slide));
    }

    Log("save PPT");
    const std::filesystem::path odp = m_folder / "presentation.odp";
    try {
        ziparchive::ZipWriter zip(odp);
        // OpenDocument expects mimetype as the first entry of the package, so that the type can be
        // recognised from the start of the file. Keep this call ahead of the others.
        zip.AddFile("mimetype", std::string_view("application/vnd.oasis.opendocument.presentation"));
        zip.AddFile("content.xml", ContentXml(slides, params));
        zip.AddFile("styles.xml", StylesXml(slideWidth, slideHeight, portrait));
        for (std::size_t i = 0; i < slides.size(); ++i)
            zip.AddFile("Pictures/slide" + std::to_string(i + 1) + ".jpg", slides[i].jpeg);
        zip.AddFile("META-INF/manifest.xml", ManifestXml(slides.size()));
        // Commit stays inside the try block so that an exception while finishing the archive also
        // ends in 0 with a message.
        zip.Commit();
    } catch (const std::exception& error) {
        m_lastError = std::string("the presentation cannot be written: ") + error.what();
        Log("Error saving PPT");
        return 0;
    }
    // The pictures are in the package now, so their memory is released before the conversion,
    // which may take minutes.
    slides.clear();

    office::OfficeOptions options;
    // A timeout of zero or less selects the default, which grows with the page count: 20 slides
    // get 180 + 100 = 280 seconds.
    options.timeout = m_timeout.count() > 0 ? m_timeout
                                            : std::chrono::milliseconds(std::chrono::minutes(3)) +
                                                  std::chrono::seconds(5) * params.pageCount;
    options.stopFlag = &GetStopFlag();
    try {
        office::ConvertToPpt(odp.string(), Utf16ToUtf8(params.outputPath), options);
    } catch (const office::OfficeError& error) {
        // The program can also be found missing only at this point; the caller then gets the same
        // exception as from the check at the start.
        if (error.Kind() == office::OfficeErrorKind::NotInstalled)
            throw std::runtime_error(kNotInstalled);
        m_lastError = error.what();
        Log("Error saving PPT: %s", error.what());
        Log("save PPT result is: %d", 0);
        return 0;
    }
    Log("save PPT result is: %d", 1);
    return 1;
}
