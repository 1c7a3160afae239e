/*
 * Checks the enumeration of system fonts against the fonts of the machine the tests run on, so
 * DejaVu Sans Bold and DejaVu Sans Mono must be installed there. The callback gets one font at a
 * time, reads its attributes and returns whether to go on; the enumeration's own result tells
 * whether it ran to the end. The last test compares the same fonts with the installed-font
 * catalogue, by file path and family name.
 */
#include "platform/pdfl/PDSysFont.h"

#include "platform/fontprogram/InstalledFontList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace pdfl {
namespace {

TEST(PDSysFont, EnumeratesTheInstalledDebianFonts) {
    int count = 0;
    bool sawDejaVuBold = false;
    bool sawMono = false;
    std::string previousFamily;
    EXPECT_TRUE(PDEnumSysFonts([&](const PDSysFont& font) {
        PDSysFontAttrs attrs;
        PDSysFontGetAttrs(font, attrs);
        ++count;
        EXPECT_FALSE(attrs.postScriptName.empty());
        EXPECT_EQ(ASAtomGetString(attrs.name), attrs.postScriptName);
        EXPECT_TRUE(std::filesystem::exists(attrs.filePath)) << attrs.filePath;
        EXPECT_GE(attrs.weight, 100);
        EXPECT_LE(attrs.weight, 1000);
        // The first font is compared with an empty string, which sorts before every name; equal
        // neighbours pass as well, since faces of one family follow each other.
        EXPECT_LE(previousFamily, attrs.familyName);  // a stable order, by family
        previousFamily = attrs.familyName;
        if (attrs.postScriptName == "DejaVuSans-Bold") {
            sawDejaVuBold = true;
            EXPECT_EQ(attrs.familyName, "DejaVu Sans");
            EXPECT_EQ(attrs.weight, 700);
            EXPECT_FALSE(attrs.italic);
            EXPECT_EQ(attrs.fileRequirement, 0);
            const auto platform = PDSysFontAcquirePlatformData(font);
            // ASSERT_NE returns without a value, which a lambda returning bool cannot do; hence
            // the EXPECT and the separate check before the pointer is used.
            EXPECT_NE(platform, nullptr);
            if (platform) {
                EXPECT_EQ(platform->faceName, u"DejaVu Sans");
                EXPECT_EQ(platform->weight, 700);
            }
        }
        if (attrs.postScriptName == "DejaVuSansMono") {
            sawMono = true;
            EXPECT_TRUE(attrs.fixedPitch);
        }
        return true;
    }));
    EXPECT_GT(count, 10);
    EXPECT_TRUE(sawDejaVuBold);
    EXPECT_TRUE(sawMono);
}

TEST(PDSysFont, StopsWhenTheCallbackSaysSo) {
    int calls = 0;
    // The condition holds for calls 1 and 2 and fails at 3, so the third call must be the last.
    EXPECT_FALSE(PDEnumSysFonts([&](const PDSysFont&) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
}

// The system fonts and the installed-font catalogue's files are listed from one
// configuration: every system font is a face of a catalogued file, under a family the
// catalogue knows, whichever of the two is listed first.
TEST(PDSysFont, ListsFacesOfTheCataloguedFiles) {
    const fontprogram::InstalledFontList installed = fontprogram::ListInstalledFonts();
    ASSERT_FALSE(installed.files.empty());
    int count = 0;
    PDEnumSysFonts([&](const PDSysFont& font) {
        PDSysFontAttrs attrs;
        PDSysFontGetAttrs(font, attrs);
        ++count;
        const auto file = std::find_if(installed.files.begin(), installed.files.end(),
                                       [&](const auto& f) { return f.path == attrs.filePath; });
        EXPECT_NE(file, installed.files.end()) << attrs.filePath;
        // A binary search finds names reliably only in a sorted list, so this also relies on the
        // families being in ascending order.
        EXPECT_TRUE(std::binary_search(installed.families.begin(), installed.families.end(), attrs.familyName))
            << attrs.familyName;
        return true;
    });
    // The checks above run only inside the callback; without a count, an enumeration that lists
    // nothing would pass.
    EXPECT_GT(count, 10);
}

}  // namespace
}  // namespace pdfl
