// The system fonts the document engine keeps (each with the installed face that stands
// for it) and the fonts it makes from a system font chosen by face name, weight and slant.

#include "engine/PDFDocument.h"
#include "engine/SystemFontList.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDocWrite.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <string>

namespace {

class SystemFontListTest : public pdfl::testing::PdflTest {};

TEST_F(SystemFontListTest, ADocumentTakesTheProcessListOnceWithEachFontMatched)
{
    PDFDocument document;
    EXPECT_TRUE(document.GetSystemFonts().empty());
    document.EnumerateSystemFonts();
    const auto& fonts = document.GetSystemFonts();
    ASSERT_GT(fonts.size(), 10u);
    const auto bold = std::find_if(fonts.begin(), fonts.end(), [](const SystemFontRecord& record) {
        return record.attributes.postScriptName == "DejaVuSans-Bold";
    });
    ASSERT_NE(bold, fonts.end());
    EXPECT_EQ(bold->logicalFont.faceName, u"DejaVu Sans");
    EXPECT_EQ(bold->logicalFont.weight, 700);
    ASSERT_TRUE(bold->found);
    EXPECT_EQ(bold->match.familyName, "DejaVu Sans");
    EXPECT_EQ(bold->match.weight, 700);
    EXPECT_FALSE(bold->match.italicByAngle);

    // Read once per process: a second call and a second document see the same records.
    document.EnumerateSystemFonts();
    EXPECT_EQ(&document.GetSystemFonts(), &fonts);
    PDFDocument other;
    other.EnumerateSystemFonts();
    EXPECT_EQ(&other.GetSystemFonts(), &fonts);
}

std::string BaseFontName(const pdfl::PDEFont& font)
{
    const pdfl::CosObj name = pdfl::CosDictGet(pdfl::PDEFontGetCosObj(font), pdfl::ASAtomFromString("BaseFont"));
    return std::string(pdfl::ASAtomGetString(pdfl::CosNameValue(name)));
}

struct SysFontCase {
    const char16_t* faceName;
    int weight;
    bool italic;
    const char* postScriptName;  // null: no font is made
};

TEST_F(SystemFontListTest, MakesTheFontOfTheFirstSystemFontThatStandsForTheRequest)
{
    const SysFontCase cases[] = {
        {u"DejaVu Sans", 700, false, "DejaVuSans-Bold"},
        {u"dejavu sans", 650, true, "DejaVuSans-BoldOblique"},  // case ignored, weight within 100
        {u"Liberation Serif", 400, true, "LiberationSerif-Italic"},
        {u"DejaVu Sans Mono", 0, false, "DejaVuSansMono"},  // weight 0: any face of the family
        {u"Liberation Serif", 900, false, nullptr},               // 200 away from the bold
        {u"No Such Face", 400, false, nullptr},
    };
    pdfl::PDDoc doc = pdfl::PDDocCreate();
    for (const SysFontCase& test : cases) {
        SCOPED_TRACE(test.postScriptName ? test.postScriptName : "none");
        const pdfl::PDEFont font = CreateFontFromSysFont(doc, {test.faceName, test.weight, test.italic});
        if (test.postScriptName == nullptr) {
            EXPECT_EQ(font, nullptr);
            continue;
        }
        ASSERT_NE(font, nullptr);
        const std::string name = BaseFontName(font);
        // An embedded subset carries a six-letter tag before the name.
        const std::string tail = name.substr(name.find('+') == std::string::npos ? 0 : name.find('+') + 1);
        // Weight 0 takes whichever face of the family the font list names first.
        if (test.weight == 0)
            EXPECT_EQ(tail.substr(0, std::strlen(test.postScriptName)), test.postScriptName);
        else
            EXPECT_EQ(tail, test.postScriptName);
    }
    pdfl::PDDocClose(doc);
}

} // namespace
