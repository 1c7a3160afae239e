#pragma once

// PDFFont: one font of the PDF being converted. It turns the character codes of text
// objects into Unicode, supplies glyph widths, ascent and descent, and decides the style
// (weight, italic, small caps, all caps, family class, PANOSE) and the installed face under
// which the writers emit the text.
//
// Created and owned by PDFFontCollection, which hands it the current page and the
// document's PDFFontFileCollection before Init. Font programs and installed files are
// owned by the file collection; the font only points at them. Everything runs on the
// conversion thread of the document.
//
// Decoding: Init builds one code table (65,536 codes for multi-byte fonts, else 256, kept
// in pages allocated on first use) from the base encoding, the encoding's glyph names, the
// ToUnicode map, the font program and the Type 3 glyphs; GetUnicode is then a single
// look-up. Codes whose value only the OCR plug-in can give (the program's recognition left
// their glyphs waiting) are the exception: the first decoding of one completes the
// program's recognition and builds the table again, once. Table values are Unicode code points (characters beyond U+FFFF included), or
// the special values below.

#include "pdfmodel/fonts/CFontEnumerator.h"
#include "pdfmodel/fonts/PDFFontFile.h"
#include "pdfmodel/fonts/TextWidthMemo.h"
#include "pdfmodel/fonts/UnicodeCodeTable.h"

#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PDPage.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PDFDocumentContext;
class PDFFontFileCollection;
class GlyphRecognitionBridge;
class Type3ContentProbes;
struct GlyphRequest;
struct GlyphRecognitionResult;
struct GlyphCandidate;

// Special values of the code table.
inline constexpr int kUnicodeBlank = -1;        // from ".notdef": shows as a blank
inline constexpr int kUnicodeNone = -2;         // no character (the initial value)
inline constexpr int kUnicodeNotGiven = -3;     // intermediate tables only
inline constexpr int kUnicodeTh = -10;
inline constexpr int kUnicodeFj = -11;
inline constexpr int kUnicodeFt = -12;
inline constexpr int kUnicodeSequence = -20;    // several characters, kept beside the table

// The services a font reaches beyond its document (all optional, none owned).
struct FontServices {
    const CFontEnumerator* installedFonts = nullptr;
    GlyphRecognitionBridge* recognizer = nullptr;
    Type3ContentProbes* type3Probes = nullptr;
};

// One Type 3 glyph: box and advance in glyph space (16.16), and whether it paints nothing.
struct Type3Glyph {
    pdfl::ASFixedRect box{};   // left = least x, top = least y, right = greatest x, bottom = greatest y
    pdfl::ASFixed advanceX = 0;
    pdfl::ASFixed advanceY = 0;
    bool empty = false;
    bool maskGlyph = false;  // drawn by one image mask (handed to recognition)
};

class PDFFont {
public:
    explicit PDFFont(PDFDocumentContext* document);
    virtual ~PDFFont();
    PDFFont(const PDFFont&) = delete;
    PDFFont& operator=(const PDFFont&) = delete;

    void SetPage(const pdfl::PDPage& page) { m_page = page; }
    void SetFontFileCollection(PDFFontFileCollection* collection) { m_fontFileCollection = collection; }
    void SetServices(const FontServices& services) { m_services = services; }

    // Reads the font; false when the font is refused.
    bool Init(const pdfl::CosObj& fontDict);
    bool Matches(const pdfl::CosObj& fontDict, int32_t objectId) const;
    int32_t GetObjectId() const { return m_objectId; }
    void Finish() {}

    // The text of one character code; nothing when the font has no character for it.
    // unmapped tells whether the text is a stand-in (a blank for an unknown glyph).
    std::optional<std::u16string> GetUnicode(int code, bool* unmapped) const;
    // The basic-plane character a code decodes to (nearly every glyph's; GetUnicode gives it
    // as one mapped unit) without building a string. Nothing for anything else (stand-in
    // blanks, ligature values, several characters, beyond the plane): GetUnicode tells.
    std::optional<char16_t> GetUnicodeUnit(int code) const;
    // Cleans decoded text: white space to blanks, ligatures expanded, private-use digits
    // and small capitals to plain letters (smallCaps set when any were seen).
    std::u16string NormalizeText(std::u16string_view text, bool* smallCaps) const;
    // Advance in 1/1000 em and the glyph box.
    int GetGlyphWidth(int code, GlyphBox* box) const;

    int GetSpaceWidth() const;
    int GetFontFileSpaceWidth() const { return m_installedSpaceWidth; }
    // The cell of a typewriter font that has no blank of its own (thousandths of the size;
    // 0 otherwise): its word spaces are one cell wide, whatever blank stands in for it.
    int GetCellBlankWidth() const { return m_cellBlankWidth; }
    int GetAscent(bool fromBBox) const { return fromBBox ? m_bboxTop : m_ascent; }
    int GetDescent(bool fromBBox) const { return fromBBox ? m_bboxBottom : m_descent; }
    void GetFontMatrix(pdfl::ASFixedMatrix& out) const { out = m_fontMatrix; }
    bool IsType3() const { return m_fontType == 3; }
    const Type3Glyph* GetType3Glyph(int code) const;
    bool GetType3Bounds(pdfl::ASFixedRect& out) const;
    bool IsEmbedded() const { return m_embedded; }
    bool IsMultiByte() const { return m_multiByte; }
    // The font's own program (embedded, or the installed file of its exact name); null
    // when none. Owned by the document's PDFFontFileCollection.
    const PDFFontFile* GetFontProgram() const { return m_fontProgram; }

    void AddWidthSample(double ratio);
    bool GetAverageWidthRatio(double* out) const;
    bool GetInstalledMetrics(double* ascent, double* descent, double* lineGap) const;

    bool IsItalic() const;
    bool IsBold() const;
    bool AllowsBold() const;
    bool IsSmallCaps() const { return m_smallCapsByName || m_descriptorSmallCap; }
    bool IsAllCaps() const { return m_allCaps || m_descriptorAllCap; }
    bool IsFixedPitch() const;
    int GetFamilyClass() const { return m_familyClass; }
    std::array<uint8_t, 10> GetPanose() const;
    // The matched face's font signature (zero otherwise); true when variant 0 matched.
    bool GetFontSignature(FontSignatureBits& out) const;
    int GetSubscriptScale() const;
    int GetSuperscriptScale() const;
    int GetWeight() const { return m_weight; }
    int GetWidthClass() const { return m_widthClass; }
    int GetEncodingKind() const { return m_encodingKind; }
    bool IsMappingSuspect() const { return m_mappingSuspect; }

    // Width of a text in em in the installed face of the asked style; -1 when a glyph is
    // missing or no face is installed.
    // With complete, also whether the face has a glyph of its own for every character (as
    // InstalledFaceHasGlyphs tells) when the width is not negative.
    double MeasureText(std::u16string_view text, bool bold, bool italic, bool* complete = nullptr) const;
    // False when the installed face MeasureText uses lacks a glyph for a character of text
    // (MeasureText then counts the face's missing-glyph box); true without an installed face.
    bool InstalledFaceHasGlyphs(std::u16string_view text, bool bold, bool italic) const;
    // The runs' measures of short texts in this font (see TextWidthMemo); null until Init
    // has settled everything a width depends on.
    TextWidthMemo* GetWidthMemo() const { return m_codeWidthsKept ? &m_widthMemo : nullptr; }

    // The installed face name the writers use, and the name as the PDF gave it.
    const std::string& GetFaceName() const { return m_familyName; }
    const std::string& GetNormalizedName() const { return m_normalizedName; }
    const std::string& GetRawName() const { return m_rawName; }

    bool HasFontFileGlyph(int code) const;
    void AddCodeVote(int code, int value);

    // Glyph recognition through the bridge the services give.
    bool RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result);

    // The code table value of a code (tests and the text clean-up passes).
    int GetTableValue(int code) const;

private:
    struct CodeVotes {
        std::vector<std::pair<int, int>> votes;  // (value, votes)
        int elected = kUnicodeNotGiven;
    };
    // The ToUnicode map read once per font: the UTF-16 translation of each code the map
    // names, in code order. Only named codes are kept: a two-byte font's map usually names
    // a few hundred of its 65,536 codes.
    struct Translations {
        std::vector<std::pair<uint32_t, std::u16string>> units;
        std::size_t codeCount = 0;  // size of the code table the codes index
        bool present = false;
    };
    struct XlateTable {
        std::vector<int> values;
        std::unordered_map<int, std::u16string> sequences;
        std::vector<uint32_t> controlCodes;  // codes the map gives U+0000-U+0008
        // When valuedKnown: every code whose value is not kUnicodeNone, ascending (among
        // others that are), so passes over a two-byte font's 65,536 codes visit a few hundred.
        std::vector<uint32_t> valued;
        bool valuedKnown = false;
        // Visits every code with a value, ascending (and maybe some without).
        template <typename Visit>
        void ForEachValued(Visit&& visit) const {
            if (!valuedKnown) {
                for (std::size_t code = 0; code < values.size(); ++code) visit(code);
                return;
            }
            for (const uint32_t code : valued) visit(static_cast<std::size_t>(code));
        }
        bool accepted = false;
        bool identity = false;
        bool refusedForControls = false;  // refused for its control characters alone
    };
    // How the control characters a map gives weigh in its checks. Producers fill the codes
    // a subset leaves unused with control characters, so they refuse the map only when
    // the program shows glyphs for them; that is known once the program is read.
    enum class ControlCodes {
        kCounted,  // every control-valued code counts (the map has none to spare, or no program tells)
        kPending,  // they alone refuse the map; the embedded program decides
        kUnused,   // the program shows none of them: they are codes without a value
    };

    void Reset();
    // The encoding's glyph name of a code; null when it names none.
    const std::string* GlyphName(std::size_t code) const {
        return m_glyphNames && code < m_glyphNames->size() && !(*m_glyphNames)[code].empty() ? &(*m_glyphNames)[code]
                                                                                             : nullptr;
    }
    const Type3Glyph& Type3GlyphAt(std::size_t code) const;
    void ReadDescriptor(const pdfl::CosObj& fontDict);
    void LoadWidths(const pdfl::PDFont& font, const pdfl::CosObj& fontDict);
    void FindInstalledProgram();
    // GetGlyphWidth for a code below 256 of a simple font.
    int SimpleGlyphWidth(int code, GlyphBox* box) const;
    // Encoding (PDFFont_Encoding.cpp).
    void SetupEncoding(const pdfl::CosObj& fontDict, const PDFFontFile* installedFile);
    void LoadFontProgram(const pdfl::CosObj& fontDict, int depth);
    // The program streams of simple fonts of the same name as fontDict (subset tags aside)
    // on the current page, then on the document's other pages (PDFFont_NamedCopies.cpp).
    std::vector<pdfl::CosObj> FindNamedCopies(const pdfl::CosObj& fontDict, const pdfl::CosObj& program) const;
    int ConvertGlyphName(std::string_view name, const PDFFontFile* installedFile, bool replaceRecognized) const;
    std::vector<int> GlyphNameValues(const PDFFontFile* installedFile) const;
    void BuildBaseTable(const PDFFontFile* installedFile);
    // The code table from the encoding, the map and the program's glyph names.
    // firstBuild: Init's build (counts the statistics, notes the awaited codes).
    void BuildCodeTable(const std::vector<int>& nameValues, bool firstBuild);
    void BuildFromFontProgram();
    void CaseRepair();
    // The program's recognition waits for the plug-in (see PDFFontFile::AwaitsRecognition):
    // notes the codes whose value only the waiting names can give, or, when waiting names
    // would weigh in a decision over the whole table, has them read now.
    void NoteAwaitedCodes(const std::vector<int>& nameValues, const XlateTable& map, bool fromProgramOnly);
    // The program's glyph a code shows, as BuildFromFontProgram routes it.
    int ProgramGlyphOfCode(std::size_t code) const;
    // True when the code's table value is read from a glyph name the plug-in gives (or
    // will give): such a name never overrides the letter the map gives the code, so the
    // map's letter does not wait for it.
    bool ValueAwaitsPlugin(std::size_t code) const;
    // The first decoding of a code noted there: the program's names are completed and the
    // table built again from them, exactly as the load would have built it.
    void CompleteRecognition() const;
    // The value GetUnicode decodes a code by: its elected vote, else its table value
    // (kUnicodeNone beyond the table).
    int DecodedValue(int code) const;
    void CompleteRecognitionFor(int code) const {
        if (code >= 0 && static_cast<std::size_t>(code) < m_awaitedCodes.size() &&
            m_awaitedCodes[static_cast<std::size_t>(code)])
            CompleteRecognition();
    }
    // True when RemapSymbolFont sets the codes up again from an installed face.
    bool RemapsSymbolFont() const;
    // ToUnicode (PDFFont_ToUnicode.cpp).
    void ReadTranslations(const pdfl::PDFont& font, const pdfl::CosObj& fontDict);
    XlateTable BuildXlateTable(bool withProgram) const;
    // The codes whose value the accepted map gives (it replaces any reading of the glyph).
    CodesWithUnicode CodesNamedByMap() const;
    // The codes of a CID font (its dictionary) that its standard character collection's
    // table (Adobe-Japan1, -GB1, -CNS1, -Korea1) gives a character; empty for others.
    CodesWithUnicode CodesNamedByCollection(const pdfl::CosObj& cidFont) const;
    void ApplyXlateTable(const XlateTable& table);
    // The map is not usable: the font's codes are read from its program by recognition.
    void RefuseMap();
    // Type 3 (PDFFont_Type3.cpp).
    void LoadType3Glyphs(const pdfl::CosObj& charProcs);
    // An image-mask glyph whose bitmap goes to the recogniser.
    struct Type3Ask {
        int code = 0;
        std::vector<uint8_t> mask;
        int width = 0;
        int height = 0;
    };
    // An image-mask glyph's bitmap is added to `asks`; the font's glyphs are read together
    // once every glyph is loaded (ReadType3Asks), and its readings chosen together.
    // (`recognize` false: the font names the glyph's character, its bitmap is not read.)
    void LoadType3Glyph(const pdfl::CosObj& procedure, int code, bool recognize, std::vector<Type3Ask>& asks);
    // The recogniser's readings of the asked glyphs, in their order (no candidates: not
    // read). The answers are kept between runs by the set of bitmaps asked about, as an
    // embedded program's are by its bytes.
    // `bitmaps` receives the bytes of every picture asked about, which name the files
    // the answers are kept in.
    std::vector<GlyphRecognitionResult> ReadType3Asks(const std::vector<Type3Ask>& asks, std::vector<uint8_t>& bitmaps);
    // Every image-mask glyph's name is letters and its own code ("g65" at 65).
    bool HasNumberedType3Names() const;
    // Most glyphs read as letters read as the Latin-1 letter of their code (codes[i] read
    // as chosen[i]).
    bool NumberedNamesMatchReadings(const std::vector<int>& codes, const std::vector<char16_t>& chosen) const;
    // The image-mask glyphs (code, procedure) read again in the lines the font sets; the
    // characters the lines agree on go first among the readings (codes[i] has readings[i]).
    // The line readings are kept between runs by `bitmaps` (ReadType3Asks).
    void ReadType3GlyphsInContext(const std::vector<std::pair<int, pdfl::CosObj>>& procedures,
                                  std::vector<int>& codes, std::vector<std::vector<GlyphCandidate>>& readings,
                                  std::span<const uint8_t> bitmaps);
    void ComputeType3Bounds();
    // Installed faces and style (PDFFont_Installed.cpp).
    void ApplyKnownFont();
    void ReadMetrics(const pdfl::PDFont& font);
    void ComputeFamilyClass();
    bool ClassifiedMonospaced() const;
    void ComputeAllCaps();
    void SettleWeight();
    void MatchInstalledFonts();
    void MatchInstalledFont(int variant, int weight, bool italic);
    void RemapSymbolFont(const pdfl::CosObj& fontDict);
    void ComputeSpaceWidth();
    void Count(int counter) const;

    PDFDocumentContext* m_document = nullptr;
    PDFFontFileCollection* m_fontFileCollection = nullptr;
    FontServices m_services;
    pdfl::PDPage m_page;
    pdfl::PDFont m_pdFont;

    std::array<int16_t, 256> m_widths{};
    bool m_multiByte = false;
    bool m_isType0 = false;
    std::string m_rawName;
    std::string m_normalizedName;
    std::string m_familyName;
    // The name is of the Symbol family (installed matching may change m_familyName later).
    bool m_symbolFamily = false;
    // The name is of a Zapf Dingbats font, whose glyphs "a1" to "a206" are dingbats.
    bool m_dingbatsFamily = false;
    // Descriptor flags.
    bool m_descriptorFixedPitch = false;
    bool m_descriptorSerif = false;
    bool m_descriptorSansSerif = false;
    bool m_descriptorSymbolic = false;
    bool m_descriptorScript = false;
    bool m_descriptorNonSymbolic = false;
    bool m_descriptorItalic = false;
    bool m_descriptorAllCap = false;
    bool m_descriptorSmallCap = false;
    bool m_descriptorForceBold = false;
    // Name flags.
    bool m_fixedPitchByName = false;
    bool m_serifByName = false;
    bool m_sansSerifByName = false;
    bool m_scriptByName = false;
    bool m_italicByName = false;
    bool m_allCaps = false;
    bool m_smallCapsByName = false;
    bool m_boldByName = false;
    std::array<uint8_t, 10> m_panose{};
    int m_familyClass = 0;
    pdfl::ASFixedMatrix m_fontMatrix{};
    int m_fontType = 4;
    int32_t m_objectId = -1;
    int m_spaceWidth = -1;
    int m_installedSpaceWidth = 0;
    int m_cellBlankWidth = 0;
    int m_weight = 0;
    int m_widthClass = 0;
    int m_encodingKind = kEncodingNone;
    std::string m_encodingName;
    int m_knownFontIndex = -1;
    const PDFFontFile* m_fontProgram = nullptr;
    std::array<const PDFFontFile*, 4> m_installedFiles{};
    bool m_mappingSuspect = false;
    ControlCodes m_controlCodes = ControlCodes::kCounted;
    int m_ascent = 0;
    int m_descent = 0;
    int m_bboxTop = 0;
    int m_bboxBottom = 0;
    int m_capHeightDescriptor = 0;
    int m_xHeightDescriptor = 0;
    // The encoding's glyph name of each code (empty: none), as the font's reading holds
    // them; null when the font has no such array. The per-code tables below exist only for
    // the fonts that need them: each page worker holds every font its pages show.
    pdfl::PDFontEncodingArray m_glyphNames;
    std::unique_ptr<std::array<Type3Glyph, 256>> m_type3Glyphs;  // Type 3 fonts only
    pdfl::ASFixedRect m_type3Bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    double m_widthRatioSum = 0;
    int m_widthRatioCount = 0;
    std::array<std::optional<WINDOWS_FONT>, 4> m_installedFonts;
    bool m_embedded = false;
    std::vector<uint16_t> m_cidToGid;
    bool m_identityH = false;
    std::map<int, CodeVotes> m_codeVotes;
    UnicodeCodeTable m_unicodeTable;
    // GetGlyphWidth's answers for the codes of a simple font, kept once Init is done:
    // the same few codes are asked for every character the document shows.
    struct CodeWidth {
        int width = 0;
        GlyphBox box;
        bool known = false;
    };
    // Once Init is done, from the first width asked of a one-byte code, in blocks of
    // neighbouring codes made when one of theirs is first asked: a text shows a few
    // ranges of codes, and every reading of a document keeps its own fonts.
    static constexpr std::size_t kCodeWidthBlock = 16;
    using CodeWidthBlock = std::array<CodeWidth, kCodeWidthBlock>;
    using CodeWidthBlocks = std::array<std::unique_ptr<CodeWidthBlock>, 256 / kCodeWidthBlock>;
    mutable std::unique_ptr<CodeWidthBlocks> m_codeWidths;
    bool m_codeWidthsKept = false;
    mutable TextWidthMemo m_widthMemo;
    std::unordered_map<int, std::u16string> m_sequences;  // codes whose value is kUnicodeSequence
    Translations m_translations;
    // Codes whose value waits for the program's recognition (empty: none); cleared, and
    // the table built again, on the first decoding of one of them.
    mutable std::vector<bool> m_awaitedCodes;
    bool m_namesFromProgram = false;  // the table's last build read the program's glyph names
};
