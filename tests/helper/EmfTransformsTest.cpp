// The drawing state's transforms and the output document's profile: a path figure keeps
// the transform it was added under, the mapping modes carry their extents, a page whose
// frame has no height still makes its page, and the profile's security is never dropped.

#include "helper/CHelperApp.h"
#include "tests/helper/EmfPageFixture.h"

#include <cstdlib>

namespace {

using helper::test::EmfPageBuilder;
using helper::test::EmfPageFixture;
using helper::test::FloatBits;
using helper::test::Ints;

constexpr int32_t kBlackBrush = static_cast<int32_t>(0x80000004u);
constexpr int32_t kNullPen = static_cast<int32_t>(0x80000008u);

constexpr const char* kBlack = "0 0 0";
constexpr const char* kWhite = "255 255 255";

// Draws with the black brush and no pen.
EmfPageBuilder& BlackFill(EmfPageBuilder& page)
{
    return page.Record(37, Ints({kBlackBrush})).Record(37, Ints({kNullPen}));
}

class EmfTransformsTest : public EmfPageFixture {};

TEST_F(EmfTransformsTest, AFigureKeepsTheTransformItWasAddedUnder)
{
    // One point a unit. The square joins the path, then the world moves 300 to the right
    // before the path is filled: the square stays where it was drawn.
    EmfPageBuilder page(21000, 29700);
    BlackFill(page)
        .Record(59)
        .Record(43, Ints({100, 100, 200, 200}))
        .Record(35, Ints({FloatBits(1), 0, 0, FloatBits(1), FloatBits(300), 0}))
        .Record(43, Ints({100, 300, 200, 400}))  // added after the change: moved
        .Record(60)
        .Record(62, Ints({0, 0, 0, 0}))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_TRUE(Render());
    ExpectPixels({{150, 150, kBlack}, {450, 150, kWhite}, {450, 350, kBlack}, {150, 350, kWhite}});
}

TEST_F(EmfTransformsTest, MappingModesCarryTheirExtents)
{
    // A4 at 10 pixels a millimetre: the frame and the device agree.
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> records;  // type first, then the payload
        std::vector<Expect> expected;
    };
    auto rec = [](uint32_t type, std::vector<uint8_t> payload) {
        std::vector<uint8_t> bytes = Ints({static_cast<int32_t>(type)});
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    const Case cases[] = {
        // MM_LOMETRIC, then MM_ANISOTROPIC keeps its tenths of a millimetre, y upwards:
        // the square of 100 to 200 mm lies from 283 to 567 points.
        {"metric then anisotropic",
         {rec(17, Ints({2})), rec(17, Ints({8})), rec(43, Ints({1000, -1000, 2000, -2000}))},
         {{400, 400, kBlack}, {250, 400, kWhite}, {400, 600, kWhite}}},
        // Zero extents are ignored: the scale set before stays (two pixels a unit).
        {"zero extents",
         {rec(17, Ints({8})), rec(9, Ints({100, 100})), rec(11, Ints({200, 200})), rec(11, Ints({0, 0})),
          rec(9, Ints({0, 50})), rec(43, Ints({500, 500, 1000, 1000}))},
         {{400, 400, kBlack}, {250, 250, kWhite}}},
        // Extents in a fixed mode are ignored.
        {"extents in MM_TEXT",
         {rec(9, Ints({1, 1})), rec(11, Ints({4, 4})), rec(43, Ints({1000, 1000, 2000, 2000}))},
         {{400, 400, kBlack}, {250, 250, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfPageBuilder page(21000, 29700, 2100, 2970);
        page.Millimetres(210, 297);
        BlackFill(page);
        for (const auto& r : c.records) {
            const uint32_t type = r[0] | (r[1] << 8) | (r[2] << 16) | (static_cast<uint32_t>(r[3]) << 24);
            page.Record(type, std::vector<uint8_t>(r.begin() + 4, r.end()));
        }
        page.Record(14, Ints({0, 0, 20}));
        ASSERT_TRUE(Draw(page));
        ASSERT_TRUE(Render());
        for (const Expect& e : c.expected) EXPECT_EQ(Pixel(e.x, e.y), e.colour) << "at " << e.x << "," << e.y;
    }
}

TEST_F(EmfTransformsTest, AFrameWithoutHeightTakesTheDeviceSize)
{
    // Such pictures come from programs that draw a lone line; the page is still made.
    EmfPageBuilder page(21000, 0, 2100, 2970);
    page.Millimetres(210, 297);
    BlackFill(page).Record(43, Ints({1000, 1000, 2000, 2000})).Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    const std::string info = RunCommand("pdfinfo '" + m_pdf + "'").output;
    EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts"), std::string::npos) << info;
    ASSERT_TRUE(Render());
    ExpectPixels({{400, 400, kBlack}, {200, 200, kWhite}});
}

class HelperProfileTest : public EmfPageFixture {
protected:
    bool DrawWith(const PrintPdfSettings& profile)
    {
        EmfPageBuilder page(21000, 29700);
        BlackFill(page).Record(43, Ints({100, 100, 200, 200})).Record(14, Ints({0, 0, 20}));
        const std::string spool = (m_folder.Path() / "job.spl").string();
        helper::test::SpoolFileBuilder(u"report.doc").Page(page).Write(spool);
        pdfl::PdflSession session;
        EmfToPdfRenderer renderer {profile};
        return helper::ConvertSpoolFile(spool, m_pdf, renderer);
    }
};

TEST_F(HelperProfileTest, EveryEncryptionLevelProtectsAndTheProducerIsNamed)
{
    struct Case {
        int level;
        const char* expected;
    };
    const Case cases[] = {{1, "R = 2"}, {2, "R = 3"}, {3, "R = 4"}, {4, "R = 2"}, {-1, "R = 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        std::filesystem::remove(m_pdf);
        PrintPdfSettings profile;
        profile.m_description.Title = u"Quarterly report";
        profile.m_security.EncryptLevel = c.level;
        profile.m_security.ReqPasswd1 = 1;
        profile.m_security.Passwd1 = "open sesame";
        profile.m_security.Printing = 0;
        ASSERT_TRUE(DrawWith(profile));
        const std::string shown = RunCommand("qpdf --show-encryption --password='open sesame' '" + m_pdf + "'").output;
        EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
        EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
        EXPECT_EQ(RunCommand("qpdf --requires-password '" + m_pdf + "'").status, 0) << "no open password";
        const std::string info = RunCommand("pdfinfo -upw 'open sesame' '" + m_pdf + "'").output;
        EXPECT_NE(info.find("Title:           Quarterly report"), std::string::npos) << info;
        EXPECT_NE(info.find("Producer:        Brenvik PDF Printer 6.3.0.495"), std::string::npos) << info;
    }
}

TEST_F(HelperProfileTest, APasswordAskedForButNotHeldWritesNothing)
{
    PrintPdfSettings profile;
    profile.m_security.EncryptLevel = 1;
    profile.m_security.ReqPasswd1 = 1;  // the password could not be stored
    EXPECT_FALSE(DrawWith(profile));
    EXPECT_FALSE(std::filesystem::exists(m_pdf));
    EXPECT_NE(Log().find("no password is stored"), std::string::npos) << Log();
}

TEST(HelperStartTest, APdfLibraryThatCannotStartEndsTheHelperWithMinusOne)
{
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
            ReportPdfLibraryStartFailure();
        },
        ::testing::ExitedWithCode(255), "Could not initialize APDFL");
}

} // namespace
