#include "platform/pdfl/PDSysFont.h"

#include <gtest/gtest.h>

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
        EXPECT_LE(previousFamily, attrs.familyName);  // a stable order, by family
        previousFamily = attrs.familyName;
        if (attrs.postScriptName == "DejaVuSans-Bold") {
            sawDejaVuBold = true;
            EXPECT_EQ(attrs.familyName, "DejaVu Sans");
            EXPECT_EQ(attrs.weight, 700);
            EXPECT_FALSE(attrs.italic);
            EXPECT_EQ(attrs.fileRequirement, 0);
            const auto platform = PDSysFontAcquirePlatformData(font);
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
    EXPECT_FALSE(PDEnumSysFonts([&](const PDSysFont&) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace pdfl
