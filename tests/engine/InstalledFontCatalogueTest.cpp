// The converter's catalogue of installed fonts: enumerated once per process and able to
// stand in for the fonts PDF files name without embedding them.

#include "engine/InstalledFontCatalogue.h"
#include "pdfmodel/fonts/CFontEnumerator.h"

#include <gtest/gtest.h>

TEST(InstalledFontCatalogue, IsEnumeratedOnceAndShared)
{
    const CFontEnumerator& first = InstalledFontCatalogue();
    const CFontEnumerator& second = InstalledFontCatalogue();
    EXPECT_EQ(&first, &second);
    EXPECT_GT(first.GetFaceCount(), 0u);
}

TEST(InstalledFontCatalogue, MatchesTheWindowsNamesOfOfficeExports)
{
    const CFontEnumerator& catalogue = InstalledFontCatalogue();
    for (const char* name : {"Arial", "TimesNewRoman", "CourierNew"}) {
        SCOPED_TRACE(name);
        const auto face = catalogue.MatchFont(name, 400, 5, false, MatchFontOptions{});
        ASSERT_TRUE(face.has_value());
        EXPECT_FALSE(face->path.empty());
    }
}
