#include "pdfmodel/fonts/CFontEnumerator.h"

#include "pdfmodel/fonts/FontSubstitution.h"

#include <gtest/gtest.h>

namespace {

const std::filesystem::path kPinnedFonts =
    std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/fonts/fonts.conf";

// The catalogue over the pinned font set, read once for all tests of this file.
const CFontEnumerator& PinnedCatalogue() {
    static CFontEnumerator catalogue(kPinnedFonts);
    static bool filled = (catalogue.EnumerateFonts(), true);
    (void)filled;
    return catalogue;
}

WINDOWS_FONT Face(const char* family, const char* postScript, int weight, bool italic) {
    WINDOWS_FONT face;
    face.familyName = family;
    face.postScriptName = postScript;
    face.fullName = postScript;
    face.weight = weight;
    face.italicByAngle = italic;
    return face;
}

}  // namespace

TEST(CFontEnumerator, WindowsNamesFindTheirMetricCompatibleFaces) {
    struct Case {
        const char* name;
        int weight;
        bool italic;
        const char* family;
        const char* file;
    };
    const Case cases[] = {
        {"Arial-BoldMT", 700, false, "Arial", "LiberationSans-Bold.ttf"},
        {"Arial", 400, false, "Arial", "LiberationSans-Regular.ttf"},
        {"Arial", 400, true, "Arial", "LiberationSans-Italic.ttf"},
        {"TimesNewRoman", 700, true, "Times New Roman", "LiberationSerif-BoldItalic.ttf"},
        {"CourierNew", 400, false, "Courier New", "LiberationMono-Regular.ttf"},
        {"Calibri", 700, false, "Calibri", "Carlito-Bold.ttf"},
        {"Cambria", 400, false, "Cambria", "Caladea-Regular.ttf"},
        {"LiberationSans", 400, false, "Liberation Sans", "LiberationSans-Regular.ttf"},
    };
    const CFontEnumerator& catalogue = PinnedCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto face = catalogue.MatchFont(c.name, c.weight, 5, c.italic, {});
        ASSERT_TRUE(face);
        EXPECT_EQ(face->familyName, c.family);
        EXPECT_EQ(face->path.filename(), c.file);
    }
    EXPECT_FALSE(catalogue.MatchFont("Wingdings", 400, 5, false, {}));
}

TEST(CFontEnumerator, ReadsFaceRecordsFromFiles) {
    auto records = CFontEnumerator::ReadFontFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf");
    ASSERT_EQ(records.size(), 1u);
    const WINDOWS_FONT& face = records[0];
    EXPECT_EQ(face.faceIndex, 0);
    EXPECT_EQ(face.familyName, "Liberation Serif");
    EXPECT_EQ(face.postScriptName, "LiberationSerif-BoldItalic");
    EXPECT_TRUE(face.boldByStyle);
    EXPECT_TRUE(face.italicByStyle);
    EXPECT_TRUE(face.italicByAngle);
    EXPECT_EQ(face.weight, 700);
    EXPECT_EQ(face.widthClass, 5);
    EXPECT_GT(face.winAscent, 0);
    EXPECT_LT(face.winDescent, 0);
    EXPECT_EQ(face.unitsPerEm, 2048);
    EXPECT_NE(face.charset, 1);

    auto type1 = CFontEnumerator::ReadFontFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1");
    ASSERT_EQ(type1.size(), 1u);
    EXPECT_EQ(type1[0].weight, 700);
    EXPECT_EQ(type1[0].postScriptName, "NimbusSans-Bold");
    EXPECT_TRUE(CFontEnumerator::ReadFontFile("/nonexistent.ttf").empty());
}

TEST(CFontEnumerator, FindsFilesByPostScriptName) {
    const CFontEnumerator& catalogue = PinnedCatalogue();
    auto file = catalogue.FindFontFile("Arial-BoldMT");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->first.filename(), "LiberationSans-Bold.ttf");
    EXPECT_EQ(file->second, 0);
    EXPECT_TRUE(catalogue.FindFontFile("NimbusRoman-Regular"));
    EXPECT_FALSE(catalogue.FindFontFile("arial-boldmt"));  // exact comparison
}

TEST(CFontEnumerator, RelaxedSweepPicksClosestWeightThenItalic) {
    CFontEnumerator catalogue;
    catalogue.AddFace(Face("Garamond", "Garamond", 400, false));
    catalogue.AddFace(Face("Garamond", "GaramondItalic", 400, true));
    auto face = catalogue.MatchFont("Garamond", 700, 0, false, {.skipPrefixPasses = true});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "Garamond");
    face = catalogue.MatchFont("Garamond", 700, 0, true, {.skipPrefixPasses = true});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "GaramondItalic");
    EXPECT_FALSE(catalogue.MatchFont("Garamond", 700, 0, false, {.prefixOnly = true, .skipPrefixPasses = true}));
}

TEST(CFontEnumerator, PrefixPassNeedsExactPostScriptName) {
    CFontEnumerator catalogue;
    catalogue.AddFace(Face("Frutiger", "Frutiger-Roman", 400, false));
    catalogue.AddFace(Face("Frutiger", "Frutiger-Bold", 700, false));
    auto face = catalogue.MatchFont("Frutiger-Bold", 700, 0, false, {});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "Frutiger-Bold");
    face = catalogue.MatchFont("Frutiger", 400, 0, false, {});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName, "Frutiger-Roman");  // pass C: name followed by "-"
}

TEST(FontSubstitution, ChainsNamesUntilArial) {
    EXPECT_STREQ(GetSubstituteFontName("Helv"), "Helvetica");
    EXPECT_STREQ(GetSubstituteFontName("helvetica"), "Arial");
    EXPECT_STREQ(GetSubstituteFontName("CMR10"), "TimesNewRoman");
    EXPECT_STREQ(GetSubstituteFontName("SimHei"), "ArialUnicodeMS");
    EXPECT_STREQ(GetSubstituteFontName("Courier"), "CourierNew");
    EXPECT_EQ(GetSubstituteFontName("Arial"), nullptr);
    // Following the chain from "Helv" against the pinned set ends at an installed face.
    const CFontEnumerator& catalogue = PinnedCatalogue();
    const char* name = "Helv";
    std::optional<WINDOWS_FONT> face;
    for (int step = 0; step < 10 && name && !face; ++step) {
        face = catalogue.MatchFont(name, 400, 5, false, {});
        if (!face) name = GetSubstituteFontName(name);
    }
    ASSERT_TRUE(face);
    EXPECT_EQ(face->familyName, "Arial");
}
