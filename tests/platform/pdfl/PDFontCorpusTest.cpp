#include "platform/pdfl/PDFont.h"

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/PdflSession.h"

#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pdfl {
namespace {

using folvane::testing::CorpusDir;

// Every font of every corpus file that opens without a password is read and each of
// its codes translated; none may be refused or crash (the sanitizers watch).
TEST(PDFontCorpus, ReadsEveryFontOfTheFieldFiles) {
    if (CorpusDir().empty()) FOLVANE_SKIP_UNLESS_REQUIRED("no developer corpus beside the source tree");
    PdflSession session;
    int files = 0, fonts = 0, translating = 0;
    std::vector<std::string> refused;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusDir())) {
        if (entry.path().extension() != ".pdf") continue;
        PDDoc doc;
        try {
            doc = PDDocOpenEx(entry.path());
        } catch (const PdflError&) {
            continue;  // encrypted or beyond repair: the document tests cover those
        }
        ++files;
        PDDocEnumFonts(doc, 0, -1, [&](const CosObj& dict, int32_t) {
            ++fonts;
            try {
                const PDFont font = PDFontFromCosObj(dict);
                std::array<std::int16_t, 256> widths{};
                PDFontGetWidths(font, widths);
                bool any = false;
                for (int c = 0; c < 256; ++c) {
                    const std::uint8_t bytes[2] = {0, static_cast<std::uint8_t>(c)};
                    const auto code = PDFontIsMultiByte(font) ? std::span<const std::uint8_t>(bytes, 2)
                                                              : std::span<const std::uint8_t>(bytes + 1, 1);
                    any |= !PDFontXlateToUnicode(font, code).empty();
                }
                translating += any ? 1 : 0;
            } catch (const PdflError& error) {
                refused.push_back(entry.path().filename().string() + ": " + error.what());
            }
            return true;
        });
        PDDocClose(doc);
    }
    EXPECT_GT(files, 20);
    EXPECT_TRUE(refused.empty()) << refused.size() << " refused, first: " << (refused.empty() ? "" : refused[0]);
    // Fonts without any usable encoding (bitmap Type 3, private glyph names) stay few.
    EXPECT_GT(translating, fonts * 8 / 10) << translating << " of " << fonts;
}

}  // namespace
}  // namespace pdfl
