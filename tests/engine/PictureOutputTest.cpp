// The sample's picture page converted to every e-book and word-processor format: the
// picture stands between its heading and its caption, once, and Word's reading by
// LibreOffice draws it where the PDF page has it.

#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;

fs::path Sample() { return fs::path(FOLVANE_SOURCE_DIR) / "resources" / "samples" / "sample.pdf"; }

// A file that cannot be opened reads as an empty string, so the searches in it fail.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the output path even when the conversion failed. The check is an EXPECT because gtest's
// ASSERT macros return without a value and so cannot stand in a function that returns one.
fs::path Convert(const fs::path& folder, const std::string& format)
{
    const fs::path out = folder / ("sample." + format);
    const auto result = RunProgram({std::string(FOLVANE_BIN_DIR) + "/folvane-convert", "--format", format, "--quiet",
                                    "-o", out.string(), Sample().string()});
    EXPECT_EQ(result.status, 0) << format << ": " << result.output;
    return out;
}

// heading < picture < caption, each found.
void ExpectInOrder(const std::string& text, const std::string& heading, const std::string& picture,
                   const std::string& caption)
{
    // Each search starts where the one before it matched, which is what proves the order. After a
    // miss the next search starts at 0, and the ASSERTs below name the first piece that is
    // missing.
    const auto h = text.find(heading);
    const auto p = text.find(picture, h == std::string::npos ? 0 : h);
    const auto c = text.find(caption, p == std::string::npos ? 0 : p);
    ASSERT_NE(h, std::string::npos) << heading;
    ASSERT_NE(p, std::string::npos) << picture;
    ASSERT_NE(c, std::string::npos) << caption;
    // Looks for a second picture after the first. The ASSERT on p must come before it, as npos + 1
    // would wrap round to 0.
    EXPECT_EQ(text.find(picture, p + 1), std::string::npos) << "one picture";
}

// The RTF with its character-spacing and scaling words taken off (a line fitted to the
// page's width spaces its blanks with \expndtw and narrows them with \charscalex), so that
// its words read as text.
std::string WithoutSpacing(const std::string& rtf)
{
    std::string out;
    // At each place either one character is copied or one whole control word is skipped: its name,
    // an optional minus, its digits and a single blank. "wi\expndtw-4 de" becomes "wide".
    for (std::size_t i = 0; i < rtf.size();) {
        std::size_t end = i;
        for (const std::string word : {"\\expndtw", "\\charscalex"}) {
            if (rtf.compare(i, word.size(), word) == 0) {
                end = i + word.size();
                break;
            }
        }
        if (end == i) {
            out += rtf[i++];
            continue;
        }
        if (end < rtf.size() && rtf[end] == '-')
            ++end;
        while (end < rtf.size() && rtf[end] >= '0' && rtf[end] <= '9')
            ++end;
        // One blank after a control word only ends it and belongs to it; a second blank is text
        // and stays.
        if (end < rtf.size() && rtf[end] == ' ')
            ++end;
        i = end;
    }
    return out;
}

// One byte per pixel, row by row from the top, so pixel (x, y) is at y * width + x. A width of 0
// means that the page was not rendered.
struct Gray {
    int width = 0;
    int height = 0;
    std::string pixels;
};

// Page 3 as a gray map at 20 dpi.
Gray RenderPage3(const fs::path& pdf, const fs::path& base)
{
    Gray out;
    // -singlefile keeps the page number out of the output name, so the file is exactly base plus
    // ".pgm".
    const auto result = RunProgram({"pdftoppm", "-r", "20", "-f", "3", "-l", "3", "-singlefile", "-gray",
                                    pdf.string(), base.string()});
    if (result.status != 0)
        return out;
    std::ifstream in(base.string() + ".pgm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> out.width >> out.height >> maximum;
    // One whitespace byte stands between the maximum and the binary pixels. The formatted reads
    // stop before it, and leaving it in would shift every pixel by one.
    in.get();
    out.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

// gtest builds a new fixture object for each test, so the two tests do not share a folder.
class PictureOutput : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
};

} // namespace

TEST_F(PictureOutput, EbookAndRtfPlaceThePictureBetweenHeadingAndCaption)
{
    const fs::path epub = Convert(m_folder.Path(), "epub");
    const auto listing = RunProgram({"unzip", "-Z1", epub.string()});
    ASSERT_EQ(listing.status, 0);
    EXPECT_NE(listing.output.find("OEBPS/Images/image0.png"), std::string::npos) << listing.output;
    // A second image file in the book would mean that the picture was written twice or cut in
    // pieces.
    EXPECT_EQ(listing.output.find("OEBPS/Images/image1"), std::string::npos);
    const auto content = RunProgram({"unzip", "-p", epub.string(), "OEBPS/Text/content0.xhtml"});
    ExpectInOrder(content.output, "A picture", "<img ", "A gradient drawn as a picture.");
    const auto check = RunProgram({"java", "-jar", "/usr/bin/epubcheck", epub.string()});
    EXPECT_EQ(check.status, 0) << check.output;

    const fs::path mobi = Convert(m_folder.Path(), "mobi");
    const fs::path text = m_folder.Path() / "mobi.txt";
    const auto read = RunProgram({"python3", std::string(FOLVANE_SOURCE_DIR) + "/tests/writers/mobi/mobi_check.py",
                                  "book", mobi.string(), text.string()});
    // The reader script's findings are judged by its printed text, not by its exit code.
    EXPECT_EQ(read.output.find("error="), std::string::npos) << read.output;
    ExpectInOrder(ReadFile(text), "A picture", "<img recindex", "A gradient drawn as a picture.");

    const fs::path rtf = Convert(m_folder.Path(), "rtf");
    // The RTF heading is found by its bold switch followed by its first letter, and the picture by
    // the group that holds it.
    ExpectInOrder(WithoutSpacing(ReadFile(rtf)), "\\b A", "{\\pict", "A gradient drawn as a picture.");
}

TEST_F(PictureOutput, LibreOfficeDrawsTheWordPictureWhereThePageHasIt)
{
    const fs::path doc = Convert(m_folder.Path(), "doc");
    // A profile of its own keeps this run apart from any LibreOffice already running for the user,
    // whose locked profile could stop the conversion.
    const std::string profile = "file://" + (m_folder.Path() / "lo-profile").string();
    const auto converted = RunProgram({"soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                                       "pdf", "--outdir", m_folder.Path().string(), doc.string()});
    ASSERT_EQ(converted.status, 0) << converted.output;
    // soffice names its result after the input, so sample.doc becomes sample.pdf in the temporary
    // folder; this is not the file that Sample() gives.
    const fs::path reread = m_folder.Path() / "sample.pdf";
    const auto list = RunProgram({"pdfimages", "-f", "3", "-l", "3", "-list", reread.string()});
    // The row reads page 3, image number 0, type image.
    EXPECT_NE(list.output.find("\n   3     0 image"), std::string::npos) << list.output;

    const Gray source = RenderPage3(Sample(), m_folder.Path() / "source");
    const Gray ours = RenderPage3(reread, m_folder.Path() / "ours");
    ASSERT_GT(source.width, 0);
    // The sizes must be equal because one index is used below for both pixel strings.
    ASSERT_EQ(ours.width, source.width);
    ASSERT_EQ(ours.height, source.height);
    // The picture's box on the source page: its dark pixels (text is too thin to matter
    // at 20 dpi); the same box of the re-read page holds the same picture.
    int left = source.width, top = source.height, right = -1, bottom = -1;
    // The box starts inside out, so the first dark pixel sets all four sides. With no dark pixel,
    // right stays at -1 and the width check below fails.
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            if (static_cast<unsigned char>(source.pixels[static_cast<std::size_t>(y) * source.width + x]) < 200) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // More than 20 pixels at 20 dpi is more than an inch, too wide for stray specks.
    ASSERT_GT(right - left, 20);
    long difference = 0, count = 0;
    // Three pixels, 0.15 inch, are left off each side, so that a slight shift or softened edge
    // does not count as a difference.
    for (int y = top + 3; y <= bottom - 3; ++y)
        for (int x = left + 3; x <= right - 3; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * source.width + x;
            // char may be signed, and a gray of 200 would then read as -56; the casts keep the
            // values in 0 to 255.
            difference += std::abs(static_cast<unsigned char>(source.pixels[at]) - static_cast<unsigned char>(ours.pixels[at]));
            ++count;
        }
    // The mean difference per pixel, in gray levels of 0 to 255. The max avoids a division by zero
    // when the trimmed box is empty.
    EXPECT_LT(difference / std::max(1L, count), 12) << "the picture is not where the page has it";
}
