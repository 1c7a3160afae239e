// A page exported as EMF by LibreOffice, printed through the helper: its text in the matched
// installed faces, embedded as subsets with Unicode maps, and its marker-coloured line as a
// link from the side file.

#include "creator/HyperlinkFile.h"
#include "helper/CHelperApp.h"
#include "tests/helper/spool/SpoolFileBuilder.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

TEST(HelperRealEmfTextTest, LibreOfficeTextComesOutInEmbeddedSubsetFontsWithItsLink)
{
    ScopedTempFolder folder;
    ScopedEnvironment cache {"XDG_CACHE_HOME", folder.Path().string()};
    ScopedEnvironment runtime {"XDG_RUNTIME_DIR", folder.Path().string()};
    std::ifstream file(FOLVANE_SOURCE_DIR "/tests/helper/fixtures/libreoffice-text.emf", std::ios::binary);
    const std::vector<uint8_t> emf {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A missing fixture reads as an empty vector without any error, so this stops the test here
    // and not in a confusing font or link check.
    ASSERT_GT(emf.size(), 1000u);
    const std::string spool = (folder.Path() / "job.spl").string();
    const std::string pdf = (folder.Path() / "job.pdf").string();
    // The exported EMF goes in as a ready-made page record of type 12, without the page builder,
    // so the converter sees the bytes just as they were exported.
    helper::test::SpoolFileBuilder(u"C:\\Documents\\text.odg").Record(12, emf).Write(spool);
    HyperlinkRecord link;
    link.address = "https://example.org/project";
    link.textColor = 0x00FF0000;
    link.markerColor = 0x00010203;
    const std::string side = (folder.Path() / "text.tmp").string();
    ASSERT_TRUE(WriteHyperlinkFile(side, {link}));

    ASSERT_TRUE(ConvertSpoolFileToPdf(spool, pdf, PrintPdfSettings(), &side, nullptr));
    ASSERT_EQ(RunCommand("qpdf --check '" + pdf + "'").status, 0);
    const std::string text = RunCommand("pdftotext -layout '" + pdf + "' -").output;
    for (const char* line : {"Printed through Folvane", "Bold sans line", "Visit the project page"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    const std::string fonts = RunCommand("pdffonts '" + pdf + "'").output;
    // The plus sign ends the subset tag that comes before an embedded subset's name, and the
    // trailing space closes the name, so "+LiberationSans " does not match a bold or italic face
    // of the family.
    for (const char* face : {"+LiberationSerif ", "+DejaVuSans-Bold ", "+LiberationSans "}) {
        const auto at = fonts.find(face);
        ASSERT_NE(at, std::string::npos) << face << "\n" << fonts;
        // The 11 characters are the neighbouring emb, sub and uni columns of pdffonts. If the face
        // is not embedded but the next column says yes, the text taken starts one column late and
        // no longer reads "yes yes yes".
        EXPECT_EQ(fonts.substr(fonts.find("yes", at), 11), "yes yes yes") << face;
    }
    const std::string links =
        RunCommand("python3 '" FOLVANE_SOURCE_DIR "/tests/support/link_annotations.py' '" + pdf + "'").output;
    int page = 0;
    double left = 0, bottom = 0, right = 0, top = 0;
    ASSERT_EQ(std::sscanf(links.c_str(), "page %d link [%lf %lf %lf %lf]", &page, &left, &bottom, &right, &top), 5) << links;
    EXPECT_NE(links.find("uri https://example.org/project\n"), std::string::npos) << links;
    // The link covers its line as pdftotext places it.
    const std::string boxes = RunCommand("pdftotext -bbox '" + pdf + "' -").output;
    const auto visit = boxes.find(">Visit<");
    ASSERT_NE(visit, std::string::npos) << boxes;
    // The search hit lies in the element's text, so going back to the nearest opening tag finds
    // the coordinates of that same word.
    const auto start = boxes.rfind("<word", visit);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    ASSERT_EQ(std::sscanf(boxes.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                          &xMax, &yMax),
              4);
    // The link's rectangle is measured from the bottom of the page but pdftotext's boxes from the
    // top, so the height is needed to flip them. On a page 842 points high, a word with yMax 100
    // has its lower edge at 742, and the link's bottom must lie below 744.
    const double pageHeight = std::stod(RunCommand("pdfinfo '" + pdf + "' | sed -n 's/^Page size: *[0-9.]* x \\([0-9.]*\\).*/\\1/p'").output);
    EXPECT_NEAR(left, xMin, 2);
    EXPECT_LT(bottom, pageHeight - yMax + 2);
    EXPECT_GT(top, pageHeight - yMin - 2);
    EXPECT_GT(right, xMax + 50);  // the whole line, not its first word
}

} // namespace
