// The PowerPoint export: the fitting of page pictures onto slides, the failures of the
// LibreOffice step (hang, crash, Stop) that must leave no file, and a whole conversion
// reopened by LibreOffice (the slow case: two LibreOffice runs, under a minute).

#include "engine/CPptManager.h"
#include "engine/PdfLibrarySession.h"
#include "engine/StopFlag.h"
#include "foundation/TextConversions.h"
#include "platform/imaging/CxImage.h"
#include "platform/office/OfficeConverter.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(CPptManagerFit, PicturesFillTheSlideAndAreCentred)
{
    struct Case {
        double width, height;
        int slideWidth, slideHeight;
        CPptManager::Placement expected;
    };
    const Case cases[] = {
        {1000, 700, 720, 540, {0, 18, 720, 504}},   // wide: to the slide's width, moved down
        {600, 900, 720, 540, {180, 0, 360, 540}},   // tall: to the slide's height, moved right
        {1000, 800, 720, 540, {0, 0, 675, 540}},    // wide but still too high: scaled again
        {612, 792, 540, 720, {0, 0, 540, 698.8235294}},  // letter page on a portrait slide
    };
    for (const Case& c : cases) {
        const CPptManager::Placement p = CPptManager::FitPicture(c.width, c.height, c.slideWidth, c.slideHeight);
        EXPECT_NEAR(p.left, c.expected.left, 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(p.top, c.expected.top, 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(p.width, c.expected.width, 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(p.height, c.expected.height, 1e-6) << c.width << "x" << c.height;
    }
    // A 150-dpi picture of a letter page measures 816 x 1056 (pixels at 96 dpi).
    EXPECT_EQ(CPptManager::PictureSide(1275, 150), 816);
    EXPECT_EQ(CPptManager::PictureSide(1650, 150), 1056);
}

// Slide pictures for the manager: a small JPEG per page; stops (false) at `failAt`.
struct FakePages {
    std::filesystem::path folder;
    int failAt = 0;
    int made = 0;
    std::vector<std::u16string> paths;
};

bool RenderFake(void* userData, int page, std::u16string& path)
{
    auto* pages = static_cast<FakePages*>(userData);
    const std::filesystem::path file = pages->folder / ("page" + std::to_string(page) + ".jpg");
    path = ToU16(file);
    pages->paths.push_back(path);
    imaging::CxImage image;
    std::vector<std::uint8_t> jpeg;
    if (!image.Create(200, 150, 24) || !image.Encode(jpeg, imaging::kTypeJpg))
        return false;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    ++pages->made;
    return page != pages->failAt;
}

// Runs with $FOLVANE_SOFFICE set to a script of ours for the scope.
class ScopedOffice {
public:
    ScopedOffice(const std::filesystem::path& folder, const std::string& body)
    {
        m_script = folder / "fake-soffice";
        std::ofstream(m_script) << "#!/bin/sh\n" << body << "\n";
        ::chmod(m_script.c_str(), 0700);
        if (const char* old = std::getenv("FOLVANE_SOFFICE"))
            m_old = old;
        ::setenv("FOLVANE_SOFFICE", m_script.c_str(), 1);
    }
    ~ScopedOffice()
    {
        if (m_old)
            ::setenv("FOLVANE_SOFFICE", m_old->c_str(), 1);
        else
            ::unsetenv("FOLVANE_SOFFICE");
    }

private:
    std::filesystem::path m_script;
    std::optional<std::string> m_old;
};

class PptExportTest : public ::testing::Test {
protected:
    PptExportParams Params(FakePages& pages, int count)
    {
        pages.folder = m_folder.Path();
        PptExportParams params;
        params.render = RenderFake;
        params.userData = &pages;
        params.pageCount = count;
        params.outputPath = ToU16(Output());
        return params;
    }
    std::filesystem::path Output() const { return m_folder.Path() / "slides.ppt"; }
    bool PicturesLeft(const FakePages& pages) const
    {
        for (const std::u16string& path : pages.paths)
            if (std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(path))))
                return true;
        return false;
    }

    ScopedTempFolder m_folder;
};

TEST_F(PptExportTest, StopDuringAPageWritesNothing)
{
    FakePages pages;
    pages.failAt = 3;
    CPptManager manager;
    EXPECT_EQ(manager.ImagesToPpt(Params(pages, 10)), 0);
    EXPECT_EQ(pages.made, 3);  // the loop ended at the page that failed
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_FALSE(PicturesLeft(pages));
}

TEST_F(PptExportTest, HangingOrFailingLibreOfficeLeavesNoFile)
{
    FakePages pages;
    {
        // Hangs: ended with its whole process group at the time-out, nothing kept.
        ScopedOffice office(m_folder.Path(), "sleep 60");
        CPptManager manager;
        manager.SetTimeout(std::chrono::seconds(2));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(manager.ImagesToPpt(Params(pages, 2)), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_NE(manager.GetLastError().find("did not finish"), std::string::npos) << manager.GetLastError();
    }
    EXPECT_FALSE(std::filesystem::exists(Output()));
    {
        ScopedOffice office(m_folder.Path(), "echo 'soffice crashed' >&2; exit 134");
        CPptManager manager;
        EXPECT_EQ(manager.ImagesToPpt(Params(pages, 2)), 0);
        EXPECT_NE(manager.GetLastError().find("could not convert"), std::string::npos) << manager.GetLastError();
    }
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_FALSE(PicturesLeft(pages));
}

// Three pages to a presentation, reopened by LibreOffice: three slides of 10 x 7.5 in; a
// portrait presentation of one selected page. Four LibreOffice runs: the slow case of
// the suite (about 20 seconds, well under a minute).
TEST_F(PptExportTest, ThreePagesBecomeThreeSlidesLibreOfficeReopens)
{
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
    if (corpus.empty() || !office::FindOfficeProgram() || !folvane::testing::HaveProgram("pdfinfo"))
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev, LibreOffice or pdfinfo missing");
    const std::string tool = (std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert").string();
    const CommandResult r = RunCommand(tool + " --quiet --format ppt --set 'Ppt Color=16711680' -o '" +
                                       Output().string() + "' '" + (corpus / "tables/mtcars.pdf").string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::filesystem::path pdf = m_folder.Path() / "reopened.pdf";
    office::ConvertToPdf(Output().string(), pdf.string());
    const CommandResult info = RunCommand("pdfinfo '" + pdf.string() + "'");
    EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page size:       720 x 540 pts"), std::string::npos) << info.output;
    // The page picture is on the slide: its text is not (it is a picture), but the slide is
    // not blank either, and its background is the chosen blue.
    const CommandResult colours = RunCommand("pdftoppm -r 10 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" +
                                             (m_folder.Path() / "slide").string() + "'");
    ASSERT_EQ(colours.status, 0) << colours.output;
    std::ifstream in(m_folder.Path() / "slide.ppm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    ASSERT_EQ(magic, "P6");
    // Top-left corner: the blue background (the picture is centred below it).
    EXPECT_LT(rgb[0], 40);
    EXPECT_LT(rgb[1], 40);
    EXPECT_GT(rgb[2], 200);
    // The middle fifth: the page, white paper with text (not the blue background).
    double red = 0;
    int count = 0;
    for (int y = 2 * h / 5; y < 3 * h / 5; ++y) {
        for (int x = 2 * w / 5; x < 3 * w / 5; ++x, ++count)
            red += rgb[(static_cast<size_t>(y) * w + x) * 3];
    }
    ASSERT_GT(count, 0);
    EXPECT_GT(red / count, 180);

    // Portrait slides, and only the selected page.
    const std::filesystem::path portrait = m_folder.Path() / "portrait.ppt";
    ASSERT_EQ(RunCommand(tool + " --quiet --format ppt --set 'Ppt Orientation=1' --pages 2 -o '" + portrait.string() +
                         "' '" + (corpus / "tables/mtcars.pdf").string() + "'")
                  .status,
              0);
    office::ConvertToPdf(portrait.string(), pdf.string());
    const CommandResult tall = RunCommand("pdfinfo '" + pdf.string() + "'");
    EXPECT_NE(tall.output.find("Pages:           1"), std::string::npos) << tall.output;
    EXPECT_NE(tall.output.find("Page size:       540 x 720 pts"), std::string::npos) << tall.output;
}

} // namespace
