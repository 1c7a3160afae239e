#include "pdfmodel/fonts/PDFFont.h"

#include "FontFixtureReader.h"
#include "pdfmodel/fonts/GlyphDatabase.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

namespace {

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) cp = c, extra = 0;
        else if ((c >> 5) == 6) cp = c & 0x1F, extra = 1;
        else if ((c >> 4) == 14) cp = c & 0x0F, extra = 2;
        else cp = c & 0x07, extra = 3;
        for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        i += 1 + extra;
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The words pdftotext finds on the first page.
std::vector<std::u16string> PdftotextWords(const std::filesystem::path& pdf) {
    const std::string command = "pdftotext -q -l 1 '" + pdf.string() + "' -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 4096> buffer;
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
    std::vector<std::u16string> words;
    std::istringstream in(output);
    for (std::string word; in >> word;) words.push_back(FromUtf8(word));
    return words;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

TEST(PDFFont, DecodesTheWordsPdftotextFindsForEveryProducer) {
    const char* fixtures[] = {"libreoffice-truetype.pdf", "libreoffice-unicode.pdf", "cairo-truetype.pdf",
                              "cairo-cid-identity-h.pdf", "ghostscript-type1.pdf", "ghostscript-type3.pdf"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const auto words = PdftotextWords(FontFixture(fixture));
        ASSERT_FALSE(words.empty());
        FontFixtureReader reader(fixture);
        // Runs of one word may come in several fonts: compare without white space.
        std::u16string text;
        for (char16_t c : reader.ReadText())
            if (c != u' ') text.push_back(c);
        for (const std::u16string& word : words)
            EXPECT_NE(text.find(word), std::u16string::npos) << Narrow(word) << " not in " << Narrow(text);
    }
}

TEST(PDFFont, KeepsCharactersBeyondTheBasicPlane) {
    for (const char* fixture : {"libreoffice-unicode.pdf", "cairo-cid-identity-h.pdf"}) {
        SCOPED_TRACE(fixture);
        FontFixtureReader reader(fixture);
        const std::u16string text = reader.ReadText();
        EXPECT_NE(text.find(u"\U0001D400\U0001D401"), std::u16string::npos);
        EXPECT_NE(text.find(u"Привет"), std::u16string::npos);
        EXPECT_NE(text.find(u"Ελληνικά"), std::u16string::npos);
    }
}

TEST(PDFFont, CidFontWithIdentityHReadsItsProgram) {
    FontFixtureReader reader("cairo-cid-identity-h.pdf");
    reader.ReadText();
    bool sawComposite = false;
    for (PDFFont* font : reader.usedFonts) {
        if (!font->IsMultiByte()) continue;
        sawComposite = true;
        EXPECT_TRUE(font->IsEmbedded());
        GlyphBox box;
        // Identity-H: codes are glyph ids of the embedded program; glyph 1 has a width.
        EXPECT_GT(font->GetGlyphWidth(1, &box), 0);
    }
    EXPECT_TRUE(sawComposite);
}

TEST(PDFFont, TrueTypeFontTakesItsInstalledFaceAndMetrics) {
    FontFixtureReader reader("libreoffice-truetype.pdf");
    reader.ReadText();
    ASSERT_FALSE(reader.usedFonts.empty());
    PDFFont* font = reader.usedFonts.front();
    EXPECT_EQ(font->GetFaceName(), "Liberation Serif");
    EXPECT_EQ(font->GetNormalizedName(), "LiberationSerif");
    EXPECT_FALSE(font->IsBold());
    EXPECT_FALSE(font->IsItalic());
    EXPECT_EQ(font->GetWeight(), 400);
    EXPECT_EQ(font->GetSpaceWidth(), 250);
    double ascent = 0, descent = 0, gap = 0;
    ASSERT_TRUE(font->GetInstalledMetrics(&ascent, &descent, &gap));
    EXPECT_NEAR(ascent, 0.891, 0.01);
    EXPECT_LT(descent, 0);
    EXPECT_NEAR(font->MeasureText(u"A", false, false), 0.722, 0.001);
    EXPECT_NEAR(font->MeasureText(u"A", true, false), 0.722, 0.001);  // bold face of the family

}

// pdfTeX's typewriter font (cmtt) holds a visible space at code 32 and no blank: its word
// spaces are one cell of 525 wide, where the stand-in face's blank is 600. The roman
// font beside it, proportional, has no cell.
TEST(PDFFont, TypewriterFontWithoutABlankHasItsCellAsBlank) {
    FontFixtureReader reader("pdftex-typewriter.pdf");
    reader.ReadText();
    const PDFFont* typewriter = nullptr;
    const PDFFont* roman = nullptr;
    for (const PDFFont* font : reader.usedFonts) {
        if (font->GetNormalizedName().find("CMTT10") != std::string::npos) typewriter = font;
        if (font->GetNormalizedName().find("CMR10") != std::string::npos) roman = font;
    }
    ASSERT_NE(typewriter, nullptr);
    ASSERT_NE(roman, nullptr);
    EXPECT_EQ(typewriter->GetCellBlankWidth(), 525);
    EXPECT_GT(typewriter->GetFontFileSpaceWidth(), 525);
    EXPECT_EQ(roman->GetCellBlankWidth(), 0);
}

// XeTeX's FreeMono subset is flagged serif and symbolic, not fixed-pitch; only its PANOSE
// says monospaced. Without an installed match it stands in as Courier New, not Times New
// Roman; the same font of another proportion stays a serif face.
TEST(PDFFont, SubsetClassedMonospacedByItsPanoseStandsInAsCourierNew) {
    FontFixtureReader reader("panose-monospaced.pdf");
    reader.ReadText();
    const PDFFont* mono = nullptr;
    const PDFFont* modern = nullptr;
    for (const PDFFont* font : reader.usedFonts) {
        if (font->GetNormalizedName().find("XeTestMono") != std::string::npos) mono = font;
        if (font->GetNormalizedName().find("XeTestModern") != std::string::npos) modern = font;
    }
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(modern, nullptr);
    EXPECT_EQ(mono->GetFamilyClass(), 3);
    EXPECT_EQ(modern->GetFamilyClass(), 1);
    EXPECT_FALSE(mono->IsFixedPitch());  // the layout still reads it as proportional
    EXPECT_EQ(mono->GetFaceName(), "Courier New");
    EXPECT_EQ(modern->GetFaceName(), "Times New Roman");
}

TEST(PDFFont, Type1WithoutMapAndSymbolicBuiltInEncoding) {
    FontFixtureReader reader("ghostscript-type1.pdf");
    const auto runs = reader.ReadRuns();
    std::u16string all;
    for (const auto& run : runs) all += run;
    EXPECT_NE(all.find(u"office hours"), std::u16string::npos);
    EXPECT_NE(all.find(u"αβγδ"), std::u16string::npos);
    ASSERT_EQ(reader.usedFonts.size(), 2u);
    EXPECT_EQ(reader.usedFonts[0]->GetFaceName(), "Nimbus Sans");
    EXPECT_EQ(reader.usedFonts[0]->GetFamilyClass(), 2);
}

TEST(PDFFont, Type3GlyphsKeepBoxesAndBlanks) {
    FontFixtureReader reader("ghostscript-type3.pdf");
    const std::u16string text = reader.ReadText();
    ASSERT_EQ(reader.usedFonts.size(), 1u);
    PDFFont* font = reader.usedFonts[0];
    EXPECT_TRUE(font->IsType3());
    const Type3Glyph* a = font->GetType3Glyph('a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->advanceX, 500 << 16);
    EXPECT_EQ(a->box.right, 500 << 16);
    EXPECT_EQ(a->box.bottom, 700 << 16);
    EXPECT_FALSE(a->empty);
    const Type3Glyph* space = font->GetType3Glyph(' ');
    ASSERT_NE(space, nullptr);
    EXPECT_TRUE(space->empty);
    EXPECT_EQ(font->GetTableValue(' '), ' ');
    EXPECT_EQ(font->GetType3Glyph(256), nullptr);
    pdfl::ASFixedMatrix matrix;
    font->GetFontMatrix(matrix);
    EXPECT_NE(matrix.a, pdfl::kASFixedOne);
}

TEST(PDFFont, RefusesAToUnicodeMapThatSendsEveryCodeToOneLetter) {
    FontFixtureReader reader("tounicode-all-same.pdf");
    reader.ReadText();
    ASSERT_FALSE(reader.usedFonts.empty());
    PDFFont* font = reader.usedFonts[0];
    EXPECT_TRUE(font->IsMappingSuspect());
    int letterA = 0;
    for (int code = 0; code < 256; ++code) letterA += font->GetTableValue(code) == 'A';
    EXPECT_LE(letterA, 1);
}

TEST(PDFFont, RecognitionRepairsAFontWithoutUsableMapping) {
    // The glyph database is looked for next to the program; the build puts it in bin/.
    const auto programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const auto built = std::filesystem::path(FOLVANE_BIN_DIR) / "RecData.bin";
    std::error_code error;
    if (!std::filesystem::exists(programFolder / "RecData.bin") && std::filesystem::exists(built))
        std::filesystem::copy_file(built, programFolder / "RecData.bin", error);
    FreeGlyphDatabase();  // forget an earlier failed attempt of this process
    // The build always renders the database, so a missing one is a fault of the build.
    ASSERT_TRUE(LoadGlyphDatabase()) << "no glyph database next to the test program";
    FontFixtureReader reader("tounicode-all-same.pdf");
    const std::u16string text = reader.ReadText();
    EXPECT_NE(text.find(u"The quick brown fox jumps over the lazy dog."), std::u16string::npos) << Narrow(text);
}

// Counts the glyphs handed to the OCR plug-in; reads each as `answer` (none when 0).
class CountingRecognizer final : public GlyphRecognitionBridge {
public:
    explicit CountingRecognizer(char16_t answer = 0) : m_answer(answer) {}
    bool RecognizeGlyph(const GlyphRequest&, GlyphRecognitionResult& result) override {
        ++asked;
        if (m_answer == 0) return false;
        result.candidates = {GlyphCandidate{m_answer, 1, 0}};
        return true;
    }
    int asked = 0;

private:
    char16_t m_answer;
};

TEST(PDFFont, GlyphsWhoseCodesTheMapNamesAreNotSentToTheRecogniser) {
    // cairo's subsets map every code they show. Only glyphs no mapped code shows (glyph 0,
    // parts of composite glyphs) may still go to the recogniser.
    CountingRecognizer mapped;
    FontFixtureReader reader("cairo-cid-identity-h.pdf");
    reader.Files().SetRecognizer(&mapped);
    const std::u16string text = reader.ReadText();
    EXPECT_NE(text.find(u"Привет"), std::u16string::npos);
    int glyphs = 0, unnamed = 0, composite = 0;
    for (PDFFont* font : reader.usedFonts) {
        const PDFFontFile* program = font->GetFontProgram();
        if (!program) continue;
        composite += font->IsMultiByte();
        for (int glyph = 0; glyph < program->GetGlyphCount(); ++glyph, ++glyphs)
            unnamed += !program->IsNamedByMaps(glyph);
        EXPECT_FALSE(program->IsNamedByMaps(0));  // codes without a value show glyph 0
        EXPECT_TRUE(program->IsNamedByMaps(1)) << font->GetRawName();
    }
    EXPECT_GE(composite, 2);
    EXPECT_LE(mapped.asked, unnamed);
    EXPECT_LT(unnamed * 3, glyphs);

    // The same program shown again by a dictionary without a map: its glyphs are read then.
    CountingRecognizer shared;
    FontFixtureReader sharing("cid-shared-program.pdf");
    sharing.Files().SetRecognizer(&shared);
    sharing.ReadText();
    EXPECT_GT(shared.asked, mapped.asked);
    const PDFFontFile* program = nullptr;
    int dictionaries = 0;
    for (PDFFont* font : sharing.usedFonts)
        if (font->GetFontProgram() && font->IsMultiByte() &&
            font->GetRawName().find("DejaVuSans") != std::string::npos) {
            program = font->GetFontProgram();
            ++dictionaries;
        }
    EXPECT_EQ(dictionaries, 2);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsNamedByMaps(1));
}

TEST(PDFFont, ThePluginIsAskedOnlyWhenAShownCodeNeedsIt) {
    // Without the glyph database every glyph no map names would go to the plug-in. cairo's
    // mapped subsets leave glyph 0 and undrawn glyphs unnamed: nothing shown needs them.
    // The bare dictionary of cid-shared-program.pdf shows glyphs 1 and 2 with no map:
    // decoding them asks the plug-in, once per program, and takes its reading.
    FreeGlyphDatabase();
    struct Case {
        const char* fixture;
        bool shownCodeNeedsIt;
    };
    for (const Case& c : {Case{"cairo-cid-identity-h.pdf", false}, Case{"cid-shared-program.pdf", true}}) {
        SCOPED_TRACE(c.fixture);
        CountingRecognizer recognizer(u'q');
        FontFixtureReader reader(c.fixture);
        reader.Files().SetRecognizer(&recognizer);
        const std::vector<std::u16string> runs = reader.ReadRuns(false);
        std::vector<const PDFFontFile*> programs;
        for (PDFFont* font : reader.usedFonts)
            if (font->GetFontProgram() &&
                std::find(programs.begin(), programs.end(), font->GetFontProgram()) == programs.end())
                programs.push_back(font->GetFontProgram());
        ASSERT_FALSE(programs.empty());
        const bool bareRun = std::any_of(runs.begin(), runs.end(),
                                         [](const std::u16string& run) { return run.find(u"qq") != std::u16string::npos; });
        EXPECT_EQ(bareRun, c.shownCodeNeedsIt);
        if (!c.shownCodeNeedsIt) {
            EXPECT_EQ(recognizer.asked, 0);
            const auto waiting = std::count_if(programs.begin(), programs.end(),
                                               [](const PDFFontFile* p) { return p->HasPendingRecognition(); });
            EXPECT_GE(waiting, 1);
            // Decoding a code no map names (code 0 shows glyph 0) needs the plug-in then.
            const auto composite = std::find_if(reader.usedFonts.begin(), reader.usedFonts.end(), [](PDFFont* f) {
                return f->IsMultiByte() && f->GetFontProgram() && f->GetFontProgram()->HasPendingRecognition();
            });
            ASSERT_NE(composite, reader.usedFonts.end());
            EXPECT_EQ((*composite)->GetUnicode(0, nullptr), std::optional<std::u16string>(u"q"));
            EXPECT_GT(recognizer.asked, 0);
            EXPECT_FALSE((*composite)->GetFontProgram()->HasPendingRecognition());
        } else {
            EXPECT_GT(recognizer.asked, 0);
        }
        // What is left is what the load used to ask about; asked for, it is read once.
        for (const PDFFontFile* program : programs) program->ResolveRecognition();
        const int afterResolving = recognizer.asked;
        EXPECT_GT(afterResolving, 0);
        for (const PDFFontFile* program : programs) {
            EXPECT_FALSE(program->HasPendingRecognition());
            program->ResolveRecognition();
        }
        EXPECT_EQ(recognizer.asked, afterResolving);
    }
}

TEST(PDFFont, ACharacterCollectionNamesTheGlyphsOfAFontWithoutMap) {
    // cid-collection.pdf is cid-shared-program.pdf whose bare dictionary names the
    // Adobe-Japan1 collection: the collection's table gives the codes it shows (1 and 2)
    // their characters, so the plug-in is not asked about their glyphs (it is for the bare
    // original, which names nothing).
    FreeGlyphDatabase();
    std::map<std::string, int> asked;
    for (const char* fixture : {"cid-shared-program.pdf", "cid-collection.pdf"}) {
        SCOPED_TRACE(fixture);
        const bool collection = std::string(fixture) == "cid-collection.pdf";
        CountingRecognizer recognizer(u'q');
        FontFixtureReader reader(fixture);
        reader.Files().SetRecognizer(&recognizer);
        const std::vector<std::u16string> runs = reader.ReadRuns(false);
        const bool bareRun = std::any_of(runs.begin(), runs.end(),
                                         [](const std::u16string& run) { return run.find(u"qq") != std::u16string::npos; });
        EXPECT_EQ(bareRun, !collection);
        for (PDFFont* font : reader.usedFonts)
            if (font->IsMultiByte() && font->GetFontProgram() &&
                font->GetRawName().find("DejaVuSans") != std::string::npos) {
                EXPECT_EQ(font->GetFontProgram()->IsNamedByMaps(1), collection);
                EXPECT_EQ(font->GetFontProgram()->IsNamedByMaps(2), collection);
            }
        asked[fixture] = recognizer.asked;
    }
    EXPECT_LT(asked["cid-collection.pdf"], asked["cid-shared-program.pdf"]);
}

TEST(PDFFont, CodesAMapNamesDoNotWaitForThePlugin) {
    // cid-letter-maps.pdf: two dictionaries share cairo's program, each mapping one code to
    // a Latin letter ("x", "y") and leaving the other's code without a value, so neither
    // glyph is named by every map. Every code shown has its value from a map: reading the
    // page does not ask the plug-in, and its reading ("X", "Y") does not replace the
    // map's letter once it is asked after all.
    // cid-collection.pdf: the bare dictionary's table is read from the program alone and
    // the collection gives the codes it shows; glyph 0 waits, and only a code showing it
    // asks the plug-in.
    FreeGlyphDatabase();
    for (const char* fixture : {"cid-letter-maps.pdf", "cid-collection.pdf"}) {
        SCOPED_TRACE(fixture);
        const bool letters = std::string(fixture) == "cid-letter-maps.pdf";
        CountingRecognizer recognizer(letters ? u'X' : u'q');
        FontFixtureReader reader(fixture);
        reader.Files().SetRecognizer(&recognizer);
        const std::vector<std::u16string> runs = reader.ReadRuns(false);
        EXPECT_EQ(recognizer.asked, 0);
        std::vector<PDFFont*> shared;
        for (PDFFont* font : reader.usedFonts)
            if (font->IsMultiByte() && font->GetRawName().find("DejaVuSans") != std::string::npos)
                shared.push_back(font);
        ASSERT_FALSE(shared.empty());
        const PDFFontFile* program = shared.front()->GetFontProgram();
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->HasPendingRecognition());
        if (letters) {
            EXPECT_NE(std::find(runs.begin(), runs.end(), u"x"), runs.end());
            EXPECT_NE(std::find(runs.begin(), runs.end(), u"y"), runs.end());
            EXPECT_FALSE(program->IsNamedByMaps(1));
            EXPECT_FALSE(program->IsNamedByMaps(2));
            // A code no map names (code 3 of the first letter dictionary) asks; the letters stand.
            const auto first = std::find_if(shared.begin(), shared.end(), [](PDFFont* f) {
                return f->GetUnicode(1, nullptr) == std::optional<std::u16string>(u"x");
            });
            ASSERT_NE(first, shared.end());
            EXPECT_EQ((*first)->GetUnicode(3, nullptr), std::optional<std::u16string>(u"X"));
            EXPECT_GT(recognizer.asked, 0);
            EXPECT_EQ((*first)->GetUnicode(1, nullptr), std::optional<std::u16string>(u"x"));
        } else {
            // cairo's dictionary maps code 1 to Epsilon; the collection's CID 1 is a space.
            const auto bare = std::find_if(shared.begin(), shared.end(), [](PDFFont* f) {
                return f->GetUnicode(1, nullptr) != std::optional<std::u16string>(u"\u0395");
            });
            ASSERT_NE(bare, shared.end());
            EXPECT_EQ((*bare)->GetUnicode(0, nullptr), std::optional<std::u16string>(u"q"));
            EXPECT_GT(recognizer.asked, 0);
        }
        EXPECT_FALSE(program->HasPendingRecognition());
    }
}

TEST(PDFFont, ControlCharactersRefuseAMapOnlyForCodesTheProgramShows) {
    // Both maps give eight or more codes control characters. ReportLab-style, for codes
    // 0-31 that the subset leaves on .notdef: the map stands and no glyph is recognised.
    // For codes 1-8 that show letters (LibreOffice subsets): the map is broken, and the
    // program is read by recognition, every glyph of it.
    struct Case {
        const char* fixture;
        bool suspect;
    };
    for (const Case& c : {Case{"tounicode-unused-controls.pdf", false}, Case{"tounicode-control-letters.pdf", true}}) {
        SCOPED_TRACE(c.fixture);
        CountingRecognizer counter;
        FontFixtureReader reader(c.fixture);
        reader.Files().SetRecognizer(&counter);
        const std::u16string text = reader.ReadText();
        ASSERT_FALSE(reader.usedFonts.empty());
        PDFFont* font = reader.usedFonts[0];
        const PDFFontFile* program = font->GetFontProgram();
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(font->IsMappingSuspect(), c.suspect);
        EXPECT_EQ(program->IsRecognitionEnabled(), c.suspect);
        int named = 0;
        for (int glyph = 0; glyph < program->GetGlyphCount(); ++glyph) named += program->IsNamedByMaps(glyph);
        for (int code = 0; code <= 8; ++code) {
            const int value = font->GetTableValue(code);
            EXPECT_FALSE(value >= 0 && value <= 8) << code;  // never a control character as text
        }
        if (c.suspect) {
            EXPECT_EQ(named, 0);
        } else {
            EXPECT_EQ(counter.asked, 0);
            EXPECT_GT(named, 20);
            EXPECT_EQ(font->GetTableValue('T'), 'T');
            EXPECT_NE(text.find(u"The quick brown fox jumps over the lazy dog."), std::u16string::npos) << Narrow(text);
        }
    }
}

TEST(PDFFont, OfficeSymbolBytesReadThroughTheSymbolEncoding) {
    // Office maps Symbol's codes to U+F0xx, byte xx of the font (U+F0B7 a bullet, U+F061
    // alpha). In the Symbol family the map stands and no glyph goes to recognition; the
    // same map on another symbol font (Pifont) names bytes nobody can read and is refused.
    FreeGlyphDatabase();
    std::ifstream in(FontFixture("symbol-private-use.pdf"), std::ios::binary);
    const std::string symbol{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(symbol.empty());
    std::string pifont = symbol;
    for (std::size_t at; (at = pifont.find("TCWLTK+Symbol")) != std::string::npos;)
        pifont.replace(at, 13, "TCWLTK+Pifont");  // same length: the offsets stay right
    struct Case {
        const char* family;
        const std::string& pdf;
        bool read;
    };
    for (const Case& c : {Case{"Symbol", symbol, true}, Case{"Pifont", pifont, false}}) {
        SCOPED_TRACE(c.family);
        CountingRecognizer recognizer;
        auto reader = FontFixtureReader::FromMemory(c.pdf);
        reader.Files().SetRecognizer(&recognizer);
        const std::u16string text = reader.ReadText();
        const auto font = std::find_if(reader.usedFonts.begin(), reader.usedFonts.end(), [](PDFFont* f) {
            return f->GetRawName().starts_with("TCWLTK+");
        });
        ASSERT_NE(font, reader.usedFonts.end());
        EXPECT_EQ((*font)->IsMappingSuspect(), !c.read);
        EXPECT_EQ(text.find(u"\u2022\u03B1") != std::u16string::npos, c.read) << Narrow(text);
        if (c.read) {
            EXPECT_EQ((*font)->GetTableValue(1), 0x2022);
            EXPECT_EQ((*font)->GetTableValue(2), 0x03B1);
            EXPECT_EQ(recognizer.asked, 0);
        } else {
            EXPECT_GT(recognizer.asked, 0);
        }
    }
}

TEST(PDFFont, NonEmbeddedSymbolFontReadsItsPrivateUseMapAsSymbolBytes) {
    // Word without embedding: a TrueType Symbol under WinAnsi, whose ToUnicode gives byte B7
    // U+F0B7 and byte 61 U+F061. WinAnsi alone would read B7 as a middle dot and 61 as "a";
    // the map read as Symbol bytes gives a bullet and alpha, under any of Symbol's names.
    const std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                            "<00> <FF> endcodespacerange 2 beginbfchar <B7> <F0B7> <61> <F061> endbfchar endcmap "
                            "CMapName currentdict /CMap defineresource pop end end";
    struct Case {
        const char* baseFont;
        const char16_t* text;
    };
    const Case cases[] = {
        {"Symbol", u"\u2022\u03B1"},
        {"SymbolMT", u"\u2022\u03B1"},
        {"Symbol,Bold", u"\u2022\u03B1"},
        {"MTExtra", u"\u00B7a"},  // not the Symbol family: the map is refused, WinAnsi reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseFont);
        auto reader = FontFixtureReader::FromMemory(
            PdfWithFont(std::string("4 0 obj << /Type /Font /Subtype /TrueType /BaseFont /") + c.baseFont +
                            " /Encoding /WinAnsiEncoding /ToUnicode 5 0 R >> endobj\n" + StreamObject(5, "", map),
                        "<B761> Tj"));
        const std::vector<std::u16string> runs = reader.ReadRuns(false);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], c.text) << Narrow(runs[0]);
    }
}

TEST(PDFFont, ZapfDingbatsGlyphNamesAreDingbatsOnlyInDingbatsFonts) {
    // "a73" is ZapfDingbats' black square and "a130" its negative circled one, whether the
    // font's built-in encoding or a Differences array names them. In another font such a
    // name is a plain numbered glyph and keeps the rules it had: it names no character.
    // The built-in encoding holds under every Dingbats name, also URW's D050000L, which
    // the catalogue matches to its installed file.
    struct Case {
        const char* name;
        std::string fontDict;
        const char* show;
        const char16_t* text;
        bool installedProgram = false;
    };
    const std::string widths = " /FirstChar 110 /LastChar 113 /Widths [761 761 761 761]";
    const Case cases[] = {
        {"BuiltInEncoding", "/BaseFont /ZapfDingbats", "<6EB6> Tj", u"\u25A0\u2776"},
        {"Differences", "/BaseFont /ZapfDingbats /Encoding << /Differences [65 /a73 /a130] >>", "(AB) Tj",
         u"\u25A0\u2776"},
        {"OtherFont", "/BaseFont /Helvetica /Encoding << /Differences [65 /a73 /a130] >>", "(AB) Tj", u""},
        {"InstalledFileName", "/BaseFont /D050000L" + widths, "(nq) Tj", u"\u25A0\u2751", true},
        {"OtherDingbatsName", "/BaseFont /Dingbats" + widths, "(nq) Tj", u"\u25A0\u2751"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = FontFixtureReader::FromMemory(
            PdfWithFont("4 0 obj << /Type /Font /Subtype /Type1 " + c.fontDict + " >> endobj\n", c.show));
        const std::vector<std::u16string> runs = reader.ReadRuns(false);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], c.text) << Narrow(runs[0]);
        ASSERT_FALSE(reader.usedFonts.empty());
        if (c.installedProgram) {
            EXPECT_NE(reader.usedFonts[0]->GetFontProgram(), nullptr);
        }
    }
}

TEST(PDFFont, ZapfDingbatsProgramNamesAreDingbatsOnlyUnderADingbatsName) {
    // Ghostscript's embedded subset without /Encoding or /ToUnicode: only the program's
    // glyph names tell. Renamed, the same program's names say nothing of dingbats.
    std::ifstream in(FontFixture("zapfdingbats-program-names.pdf"), std::ios::binary);
    const std::string pdf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string renamed = pdf;
    for (std::size_t at; (at = renamed.find("ZapfDingbats")) != std::string::npos;)
        renamed.replace(at, 12, "ZapfOrnament");
    for (const auto& [name, data, dingbats] :
         {std::tuple{"Dingbats", pdf, true}, std::tuple{"Renamed", renamed, false}}) {
        SCOPED_TRACE(name);
        auto reader = FontFixtureReader::FromMemory(data);
        const std::vector<std::u16string> runs = reader.ReadRuns(false);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0] == u"\u25A0\u2776", dingbats) << Narrow(runs[0]);
    }
}

TEST(PDFFont, CidFontWithoutNamesReadsItsGlyphsFromNamedCopiesOfTheSameFont) {
    // The corpus's one-page font sampler (SerenityOS) sets its first line in an Identity-H
    // CID-keyed CFF without ToUnicode, whose glyphs have only numbers; the same font is
    // embedded as a Type 1C, a Type 1 and a TrueType, whose programs name their glyphs.
    // The CID program's outlines are those of the Type 1C at 1000 instead of 1024 units
    // an em, so each glyph takes the name of its copy's glyph. Under another name the
    // simple fonts are no copies, and the line stays as recognition reads it.
    std::ifstream in(folvane::testing::CorpusDir() / "fonts" / "allkinds.pdf", std::ios::binary);
    if (!in) GTEST_SKIP() << "developer corpus not found";
    const std::string pdf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string renamed = pdf;
    for (std::size_t at; (at = renamed.find("/BaseFont /SerenitySans /FirstChar")) != std::string::npos;)
        renamed.replace(at, 34, "/BaseFont /SerenitySanz /FirstChar");
    for (const auto& [name, data, copies] : {std::tuple{"Copies", pdf, true}, std::tuple{"Renamed", renamed, false}}) {
        SCOPED_TRACE(name);
        auto reader = FontFixtureReader::FromMemory(data);
        const std::vector<std::u16string> runs = reader.ReadRuns(false);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0] == u"Type0 CIDFontType0 (CIDFontType0C)", copies) << Narrow(runs[0]);
        EXPECT_EQ(std::find(runs.begin(), runs.end(), u"Type0 CIDFontType2 (TrueType)") != runs.end(), true);
    }
}

TEST(PDFFont, FontWithoutMapDecodesWithoutCrashing) {
    FontFixtureReader reader("truetype-no-tounicode.pdf");
    const auto runs = reader.ReadRuns();
    ASSERT_FALSE(reader.usedFonts.empty());
    EXPECT_FALSE(reader.usedFonts[0]->IsMappingSuspect());
}

TEST(PDFFontCollection, ReadsEachFontDictionaryOnce) {
    FontFixtureReader reader("libreoffice-truetype.pdf");
    reader.ReadText();
    const std::size_t fonts = reader.Fonts().GetCount();
    reader.ReadText();
    EXPECT_EQ(reader.Fonts().GetCount(), fonts);
    EXPECT_EQ(reader.Fonts().FindFontByResourceName("F1"), nullptr);  // nothing registered
}

TEST(PDFFont, NormalizeTextCleansSpacingLigaturesAndPrivateDigits) {
    PDFFont font(nullptr);
    struct Case {
        std::u16string input;
        std::u16string expected;
        bool smallCaps;
    };
    const Case cases[] = {
        {u"a\u00A0b\tc", u"a b c", false},
        {u"\uFB01nd \uFB03x", u"find ffix", false},
        {u"\u00AD\u2212\u02BC", u"--'", false},
        {u"a\u200Bb", u"ab", false},
        {u"\uF730\uF739", u"09", false},
        {u"\uF761\uF77A", u"az", true},
        {u"\uF7E6\uF7E0\uF7FF\uF7F0\uF7FE", u"\u00E6\u00E0\u00FF\u00F0\u00FE", true},
        {u"\uF6F9\uF6FA\uF6FD\uF6FF", u"\u0142\u0153\u0161\u017E", true},
        {u"\uF7F7", u"\uF7F7", false},
        {u"\uF6BE", u"\u0237", false},
        {u"\u25CF", u"\u2022", false},
        {u"\U0001D400", u"\U0001D400", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.input));
        bool smallCaps = false;
        EXPECT_EQ(font.NormalizeText(c.input, &smallCaps), c.expected);
        EXPECT_EQ(smallCaps, c.smallCaps);
    }
}

TEST(PDFFont, EmptyFontAnswersDefaults) {
    PDFFont font(nullptr);
    EXPECT_EQ(font.GetSpaceWidth(), 250);
    bool unmapped = false;
    EXPECT_FALSE(font.GetUnicode(65, &unmapped));
    EXPECT_TRUE(unmapped);
    EXPECT_EQ(font.GetGlyphWidth(-1, nullptr), 0);
    double ratio = 0;
    EXPECT_FALSE(font.GetAverageWidthRatio(&ratio));
    font.AddWidthSample(0.5);
    font.AddWidthSample(1.0);
    EXPECT_TRUE(font.GetAverageWidthRatio(&ratio));
    EXPECT_DOUBLE_EQ(ratio, 0.75);
    EXPECT_EQ(font.MeasureText(u"abc", false, false), -1);
    font.AddCodeVote(7, 'x');
    font.AddCodeVote(7, 'y');
    font.AddCodeVote(7, 'y');
    auto voted = font.GetUnicode(7, &unmapped);
    ASSERT_TRUE(voted);
    EXPECT_EQ(*voted, u"y");
}

TEST(PDFFont, UnicodeUnitIsGetUnicodeForEveryBasicPlaneCharacter) {
    // Every code of fonts whose codes decode to one unit, surrogate pairs, several
    // characters, ligature values, stand-in blanks and nothing, before and after votes.
    const std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                            "<00> <FF> endcodespacerange 4 beginbfchar <41> <0041> <42> <D835DC00> "
                            "<43> <00660066006C> <44> <DC00> endbfchar endcmap CMapName currentdict /CMap "
                            "defineresource pop end end";
    // A character, a stand-in blank, several units, nothing.
    std::array<int, 4> seen{};
    auto compare = [&](const PDFFont& font, int code, bool voted) {
        SCOPED_TRACE(code);
        const int value = font.GetTableValue(code);
        const std::optional<char16_t> unit = font.GetUnicodeUnit(code);
        bool unmapped = false;
        const std::optional<std::u16string> text = font.GetUnicode(code, &unmapped);
        if (unit) {
            ++seen[0];
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, std::u16string(1, *unit));
            EXPECT_FALSE(unmapped);
            return;
        }
        if (!text) {
            ++seen[3];
        } else if (text->size() > 1) {
            ++seen[2];
        } else {
            // One unit without the fast answer: only a blank standing in for a special value
            // (of the table, or of the vote).
            ++seen[1];
            EXPECT_EQ(*text, u" ");
            if (!voted) {
                EXPECT_LT(value, 0);
            }
        }
    };
    auto check = [&](FontFixtureReader& reader) {
        reader.ReadText();
        for (PDFFont* font : reader.usedFonts) {
            SCOPED_TRACE(font->GetRawName());
            const int codes = font->IsMultiByte() ? 65536 : 256;
            for (int code = -1; code <= codes; ++code) compare(*font, code, false);
            // Votes decide over the table, whatever their value (each outvotes the one before).
            int votes = 1;
            for (const int value : {int(u'y'), 0x1D400, 0xD800, kUnicodeBlank, kUnicodeTh, 0x110000, int(u'z')}) {
                for (int i = 0; i <= votes; ++i) font->AddCodeVote(7, value);
                ++votes;
                compare(*font, 7, true);
            }
        }
    };
    for (const char* fixture : {"libreoffice-unicode.pdf", "cairo-cid-identity-h.pdf", "ghostscript-type3.pdf",
                                "ghostscript-type1.pdf", "truetype-no-tounicode.pdf", "symbol-private-use.pdf"}) {
        SCOPED_TRACE(fixture);
        FontFixtureReader reader(fixture);
        check(reader);
    }
    FontFixtureReader handMade = FontFixtureReader::FromMemory(PdfWithFont(
        "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R /Encoding << /Differences "
        "[69 /.notdef /T_h /f_t /uni0041 /g7 /uniD800] >> >> endobj\n" + StreamObject(5, "", map),
        "(ABCDEFGHIJ) Tj"));
    check(handMade);
    for (std::size_t kind = 0; kind < seen.size(); ++kind) EXPECT_GT(seen[kind], 0) << "kind " << kind;
}
