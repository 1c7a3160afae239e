#pragma once

// PDFFontFile: one font program, either embedded in the PDF (FontFile, FontFile2,
// FontFile3) or an installed font file. Everything the font layer needs is extracted once
// at load time (names, metrics, per-glyph advances and boxes, glyph names, character maps,
// a code-to-glyph table, fixed-pitch and outline tests, the blank's width); FreeType is
// then closed again and only glyph recognition reopens the program. An installed file,
// or an embedded CJK program, holds thousands of glyphs of which a document shows a few
// hundred: its load reads the advances and boxes of the glyphs common text reaches, and
// the first request for any other glyph reads the program again (the file, or the
// embedded bytes kept) for the glyphs near it (see ReadMetricsBlockOf).
//
// Programs are created, shared and deleted by PDFFontFileCollection and used by PDFFont.
// A program belongs to the conversion thread of its document; while loading or
// recognising it owns its own FreeType library instance, so no FreeType state is shared.
// Font programs are hostile input: a program FreeType cannot read fails the load, and a
// single glyph that fails leaves zero advance, an empty box and no name.

#include "pdfmodel/fonts/CodeFlags.h"
#include "pdfmodel/fonts/GlyphBox.h"
#include "pdfmodel/fonts/GlyphMetricsTable.h"
#include "pdfmodel/fonts/GlyphNameTable.h"
#include "pdfmodel/fonts/GlyphRecognitionBridge.h"
#include "pdfmodel/fonts/PDFFontCharMap.h"

#include "platform/pdfl/CosCacheKey.h"
#include "platform/pdfl/CosObj.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fontprogram {
class FontFace;
class FontLibrary;
struct GlyphBitmap;
}
class GlyphAnswerStore;
class GlyphRenderMemo;
struct DatabaseMatch;


// Encoding kinds shared with PDFFont.
enum FontEncodingKind : int {
    kEncodingStandard = 0,
    kEncodingMacRoman = 1,
    kEncodingWinAnsi = 2,
    kEncodingPDFDoc = 3,
    kEncodingMacExpert = 4,
    kEncodingSymbol = 5,
    kEncodingZapfDingbats = 6,
    kEncodingNone = 7,
};

// The codes of one font dictionary that its ToUnicode map gives a usable value, and how
// those codes reach the program's glyphs. The map's value replaces whatever recognition
// reads for such a code, so the OCR plug-in is not asked about a glyph that only these
// codes show (it is slow: a few glyphs a second).
struct CodesWithUnicode {
    CodeFlags byCode;                // empty: the font has no usable map
    bool glyphNumbers = false;       // composite font: a code is a glyph number through cidToGid
    std::vector<uint16_t> cidToGid;  // composite font only; empty = the code itself
    // Codes the map gives a control character (U+0000-U+0008). Producers fill the codes a
    // subset leaves unused that way, and such codes show no glyph; a map that gives codes
    // the program does draw such values is broken, and the font is then read as one
    // without a usable map (see kShownControlsRefusingMap).
    std::vector<uint32_t> controlCodes;
    bool operator==(const CodesWithUnicode&) const = default;
};

// A map is refused when this many of its control-valued codes show a glyph.
inline constexpr int kShownControlsRefusingMap = 2;

class PDFFontFile {
public:
    // Embedded programs larger than this are not loaded.
    static constexpr std::size_t kMaxProgramBytes = 32u << 20;
    // A code-to-glyph table never grows beyond the Unicode range.
    static constexpr int64_t kMaxCodeTableSize = 0x110000;
    // Recognition renders at most this many glyphs of one program, so a hostile program
    // with tens of thousands of glyphs costs bounded time.
    static constexpr int kMaxRecognizedGlyphs = 4096;
    // The OCR plug-in is asked about glyphs below this only, so only they await its answers.
    static constexpr int kPluginGlyphs = 256;

    PDFFontFile();
    virtual ~PDFFontFile();
    PDFFontFile(const PDFFontFile&) = delete;
    PDFFontFile& operator=(const PDFFontFile&) = delete;

    // Loading.
    bool LoadFromStream(const pdfl::CosObj& stream, int knownFontIndex, bool recognitionAllowed, int encodingKind,
                        CodesWithUnicode codes = {});
    // Another font dictionary shows this program with its own codes: glyphs it needs read
    // that were left to the first dictionary's map are recognised now (the program is read
    // again; the plug-in's earlier answers are kept).
    void ShareWith(CodesWithUnicode codes);
    // True when ShareWith changes nothing whatever codes it is given: every glyph was read.
    bool ReadEveryGlyph() const { return m_namedByMaps.empty() || m_data.empty(); }
    // Named copies of the same font elsewhere in the document (their program streams, at
    // most kMaxNamedCopies): a program that names none of its glyphs names each glyph
    // drawn exactly like a named glyph of a copy after it, instead of recognising it.
    // Set before LoadFromStream; the copies are read by the first load only.
    static constexpr std::size_t kMaxNamedCopies = 4;
    void SetNamedCopies(std::vector<pdfl::CosObj> copies) { m_namedCopies = std::move(copies); }
    bool LoadFromFile(const std::filesystem::path& path, int faceIndex);
    bool LoadFromMemory(std::span<const uint8_t> data);
    bool SameContent(const pdfl::CosObj& stream) const;
    bool HasObjectId(int32_t id) const;
    void AddObjectId(int32_t id);
    bool IsFile(const std::filesystem::path& path, int faceIndex) const;

    // Glyph lookup on the extracted data.
    int CodeToGlyph(int64_t code) const;
    int GlyphForUnicode(int64_t code) const;
    int GlyphForSymbolCode(int code) const;
    double GetCharWidth(int64_t code, bool strict, GlyphBox* box) const { return CharWidth(code, strict, box, nullptr); }
    // GetCharWidth(code, false, nullptr), with *found set to whether the face has a glyph of
    // its own for the code (what the strict look-up asks) from the same look-up.
    double GetCharWidthFound(int64_t code, bool* found) const { return CharWidth(code, false, nullptr, found); }
    int GetGlyphAdvance(int glyph, GlyphBox* box) const;
    int GetWidthByGlyphName(std::string_view name, GlyphBox* box, bool* byName) const;
    int GetWidthByCode(int code, GlyphBox* box) const;
    int GetCodeWidth(int64_t code) const;
    const char* GetGlyphName(int glyph) const;
    const char* GetGlyphNameForCode(int64_t code) const;
    int CodeForGlyphName(std::string_view name) const;
    const char* DerivedNameOf(std::string_view rawName) const;
    const char* RecognizedNameFor(std::string_view name) const;

    // Metrics and style.
    int GetSpaceWidth() const;
    int GetWeight() const { return m_weight; }
    int GetWidthClass() const { return m_widthClass; }
    bool IsItalic() const { return m_italic; }
    bool IsFixedPitch() const { return m_fixedPitch; }
    bool HasStraightOutlines() const { return m_straightOutlines; }
    bool GetPanose(std::array<uint8_t, 10>& out) const;
    int GetXHeight() const { return m_xHeight; }
    int GetCapHeight() const { return m_capHeight; }
    int GetKnownFontIndex() const { return m_knownFontIndex; }
    int GetGlyphCount() const { return m_glyphCount; }
    int GetUnitsPerEm() const { return m_unitsPerEm; }
    int GetWinAscent() const { return m_winAscent; }
    int GetWinDescent() const { return m_winDescent; }
    const std::string& GetFormatName() const { return m_formatName; }
    int GetItalicAngle() const { return m_italicAngle; }
    GlyphBox GetBBox() const { return m_fontBox; }
    int GetAverageWidth(int scale) const;
    int GetSubscriptSize() const { return m_subscriptSize; }
    int GetSuperscriptSize() const { return m_superscriptSize; }
    int GetEncodingKind() const { return m_encodingKind; }
    const std::string& GetPostScriptName() const { return m_postScriptName; }
    const std::string& GetFamilyName() const { return m_familyName; }
    const std::string& GetFullName() const { return m_fullName; }
    int GetAscender() const { return m_ascender; }
    int GetDescender() const { return m_descender; }
    const std::vector<std::unique_ptr<PDFFontCharMap>>& GetCharMaps() const { return m_charMaps; }
    bool IsRecognitionEnabled() const { return m_recognitionEnabled; }
    // True when the OCR plug-in is not asked about the glyph: only codes with a usable
    // Unicode value in every font dictionary sharing the program show it.
    bool IsNamedByMaps(int glyph) const;
    // True when enough of the codes' control codes show a glyph other than .notdef that
    // their map must be refused (kShownControlsRefusingMap).
    bool ShowsControlCodes(const CodesWithUnicode& codes) const;
    // Ascent and descent in pixels for a pixel height, from the raw VDMX table.
    bool VdmxLookup(int pixelHeight, int* ascent, int* descent) const;
    double ComputeWeightedAverageWidth() const;

    // The bridge that glyph recognition asks when the glyph database has no match (not
    // owned; null = recognise nothing). Set by the collection before loading.
    void SetRecognitionPathProvider(GlyphRecognitionBridge* bridge) { m_recognizer = bridge; }
    bool RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result);
    // How many glyph pictures were handed to RecognizeGlyph (with or without a bridge).
    int GetRecognitionRequests() const { return m_recognitionRequests; }

    // Glyphs left for the OCR plug-in. Loading an embedded program does not ask the
    // plug-in (loading it costs about 30 MB and half a second) when its answers can only
    // name the glyphs asked about: those glyphs stay unnamed until ResolveRecognition.
    // True while some glyph waits (false once resolved).
    bool HasPendingRecognition() const;
    // True when the glyph's name comes from the plug-in and names read before
    // ResolveRecognition lack it (kept true after it, for tables built before).
    bool AwaitsRecognition(int glyph) const;
    // Asks the plug-in about every waiting glyph, as the load would have, and names them;
    // once per program, whichever thread asks first (the others wait for it).
    void ResolveRecognition() const;

    // Glyph recognition (PDFFontFile_Recognition.cpp).
    const char* RecognizeGlyphName(fontprogram::FontFace& face, int glyph, int fontKey, bool vote);
    int DetectDatabaseFont(fontprogram::FontFace& face);
    void BuildRecognizedNames(fontprogram::FontFace& face);
    void AddFontVote(int fontKey, int score);

private:
    struct FontVote {
        int fontKey = -1;
        int votes = 0;
        int scoreSum = 0;
        int zeroScores = 0;
    };
    enum NumberedNameFlag { kHexIsDatabaseCode = 0, kDecimalIsDatabaseCode, kHexIsWinAnsi, kDecimalIsWinAnsi };

    // What recognition left for the plug-in while the program loaded.
    struct DeferredRecognition {
        std::once_flag once;
        std::atomic<bool> resolved{false};
        std::vector<bool> awaiting;        // by glyph below 256: named by the plug-in's answers
        std::vector<int> detectionGlyphs;  // asked about by the last DetectDatabaseFont
        std::vector<int> namedGlyphs;      // asked about by BuildRecognizedNames
        int detectionFilter = 0;           // m_pluginFilter while detecting
        int namingFontKey = -1;            // the database font BuildRecognizedNames matched against
        int namingCandidates = 0;          // m_pluginCandidates when the names were built
        int namingFlagged = 0;
    };

    void Reset();
    // LoadFromMemory over bytes the face takes over.
    bool LoadOwned(std::vector<uint8_t> data);
    // The bytes of a program stream (false when unreadable, empty or too large).
    static bool ReadProgramBytes(const pdfl::CosObj& stream, std::vector<uint8_t>& bytes);
    // The same bytes, as another reading of the same file read them when it did; null
    // when unreadable, empty or too large.
    static std::shared_ptr<const std::vector<uint8_t>> ProgramBytes(const pdfl::CosObj& stream);
    void ForgetData() {
        m_deferredMetrics.reset();  // its face borrows the bytes
        m_dataHeld.reset();
        m_data = {};
    }
    bool LoadFace(fontprogram::FontFace& face);
    // Named copies (PDFFontFile_NamedCopies.cpp): m_copyNames from the copies' outlines,
    // once; then those names over whatever recognition read.
    void NameGlyphsFromCopies(fontprogram::FontFace& face);
    void ApplyCopyNames();
    // True when the plug-in's answers about this program can only name the glyphs asked
    // about: an embedded program that names none of the glyphs the plug-in may be asked
    // about (below 256), so the database-font detection never weighs an answer.
    bool CanDeferRecognition() const;
    // The glyph goes to the plug-in now, or is noted for ResolveRecognition.
    bool AskPlugin(int glyph, const GlyphRequest& request, GlyphRecognitionResult& result);
    void RunDeferredRecognition();
    // Writes the answers the recogniser gave since the program's kept answers were read.
    void SaveAnswers();
    void ReadFaceInfo(fontprogram::FontFace& face);
    void ReadGlyphs(fontprogram::FontFace& face);
    void TestFixedPitch(fontprogram::FontFace& face);
    void TestStraightOutlines(fontprogram::FontFace& face);
    void ApplyNumberedGlyphNames(fontprogram::FontFace& face);
    void BuildCodeMap();
    void FindGlyphsNamedByMaps();
    // The glyph a code of a font dictionary shows, routed as `codes` says; -1 when none.
    int GlyphOfCode(const CodesWithUnicode& codes, std::size_t code) const;
    void ReadSpaceWidth(fontprogram::FontFace& face);
    // Glyph metrics: one glyph's advance and box from the face; while loading, a glyph's
    // advance read when not yet; the glyphs of common text (installed files and kept
    // embedded programs, but for full CFF fonts); the rest of such a program's glyphs, by
    // block of the metrics table, when first asked for one of the block's glyphs.
    void ReadGlyphMetrics(const fontprogram::FontFace& face, int glyph) const;
    double LoadingAdvance(const fontprogram::FontFace& face, int glyph);
    void ReadCommonMetrics(const fontprogram::FontFace& face);
    void EnsureMetrics(int glyph) const {
        if (m_deferredMetrics && !m_metricsRead[static_cast<std::size_t>(glyph)]) ReadMetricsBlockOf(glyph);
    }
    // The unread glyphs of the glyph's block, once. An installed file is opened again for
    // each read, so after kMaxMetricsBlockReads blocks the next one reads every block still
    // unread; an embedded program is opened from memory at its first read and kept open
    // until its last block is read, so it reads block by block only what is asked for.
    static constexpr int kMaxMetricsBlockReads = 4;
    void ReadMetricsBlockOf(int glyph) const;
    // The glyph GetCharWidth measures for a character code (negative: none).
    int CharGlyph(int64_t code) const;
    // The advance (em) of the glyph a code shows, else of glyph 0 unless strict; -1 when
    // none. found (when given): whether the face has a glyph of its own for the code.
    double CharWidth(int64_t code, bool strict, GlyphBox* box, bool* found) const;
    bool CanRecognize(fontprogram::FontFace& face);
    // The glyph database's matches of a drawn glyph, for a font key (-1: any font).
    static std::vector<DatabaseMatch> MatchInDatabase(const fontprogram::GlyphBitmap& bitmap, int glyph, int fontKey);
    const char* RawName(int glyph) const;
    // First glyph whose raw name equals name, or equals it followed by "." and a suffix
    // (withSuffix); -1 when none.
    int FirstGlyphNamed(std::string_view name, bool withSuffix) const;
    void IndexGlyphNames() const;
    // A named glyph's raw name, or its part before the first "." (baseName).
    std::string_view IndexedName(int glyph, bool baseName) const;

    std::string m_fullName;
    std::string m_familyName;
    std::vector<std::unique_ptr<PDFFontCharMap>> m_charMaps;
    GlyphNameTable m_rawGlyphNames;    // empty: no glyph names
    GlyphNameTable m_recognizedNames;  // empty: none derived
    // Named copies not read yet, and what they named: kept when the program is read again
    // (ShareWith), which does not have the copies any more.
    std::vector<pdfl::CosObj> m_namedCopies;
    GlyphNameTable m_copyNames;            // empty: no copy named a glyph
    bool m_copiesNameEveryGlyph = false;   // every glyph with an outline (so nothing to recognise)
    // The named glyphs sorted by raw name, and by the raw name's part before its first
    // "." (ties by glyph), so a look-up finds the first glyph of a name without copies
    // of the names. Built on the first look-up (most programs never get one), under the
    // flag, which exists whenever the program names its glyphs.
    mutable std::vector<int> m_glyphsByName;
    mutable std::vector<int> m_glyphsByBaseName;
    std::unique_ptr<std::once_flag> m_nameIndexOnce;
    // Advances (em) and boxes (1/1000 em) per glyph. For a program read lazily the entries of
    // glyphs not in m_metricsRead are written once more, by ReadMetricsBlockOf, under
    // m_deferredMetrics' lock, before their block is marked read; m_metricsRead itself is
    // fixed once the file is loaded.
    mutable GlyphMetricsTable m_metrics;
    std::vector<uint8_t> m_metricsRead;  // per glyph; empty: every glyph read at load
    // The program loaded is m_data (embedded), so glyphs not read at load are read from it
    // when first asked for, as an installed file's are from the file.
    bool m_metricsFromData = false;
    struct DeferredMetrics {
        explicit DeferredMetrics(std::size_t blocks);
        ~DeferredMetrics();
        std::mutex lock;
        std::unique_ptr<std::atomic<bool>[]> blockRead;  // by block of m_metrics
        int blockReads = 0;                               // under lock
        std::size_t blocksUnread;                         // under lock
        // The embedded program's face while blocks are left (under lock; the face before
        // its library goes).
        std::unique_ptr<fontprogram::FontLibrary> library;
        std::unique_ptr<fontprogram::FontFace> face;
    };
    std::unique_ptr<DeferredMetrics> m_deferredMetrics;  // null: nothing left to read
    std::uintmax_t m_fileSize = 0;                       // of the installed file, when loaded
    std::filesystem::file_time_type m_fileTime{};
    int m_glyphCount = 0;
    CodeGlyphTable m_codeToGlyph;
    // CharGlyph of the codes below 256, read once the character maps are known.
    std::array<int, 256> m_lowCharGlyphs = [] {
        std::array<int, 256> glyphs;
        glyphs.fill(-3);
        return glyphs;
    }();
    std::array<uint8_t, 10> m_panose{};
    bool m_straightOutlines = false;
    bool m_italic = false;
    int m_spaceWidth = -1;
    int m_weight = 0;
    int m_widthClass = 0;
    int m_xHeight = 0;
    int m_capHeight = 0;
    int m_encodingKind = kEncodingNone;
    std::vector<FontVote> m_fontVotes;
    int m_renderedGlyphs = 0;
    int m_knownFontIndex = -1;
    bool m_recognitionEnabled = true;
    bool m_fixedPitch = false;
    std::string m_postScriptName;
    bool m_symbolStandardOrder = false;
    std::array<bool, 4> m_numberedNameFlags{};
    std::filesystem::path m_path;
    int m_faceIndex = -1;
    int m_subscriptSize = 0;
    int m_superscriptSize = 0;
    GlyphRecognitionBridge* m_recognizer = nullptr;
    // What LoadFromStream was asked with, to read the program again when it is shared.
    int m_requestedKnownFontIndex = -1;
    bool m_requestedRecognition = true;
    int m_requestedEncodingKind = kEncodingNone;
    std::vector<CodesWithUnicode> m_codesWithUnicode;  // one per font dictionary
    std::vector<bool> m_namedByMaps;                   // by glyph; empty = ask about every glyph
    // Answers of the recogniser by glyph picture (the request's bytes and sizes).
    std::unordered_map<std::string, std::pair<bool, GlyphRecognitionResult>> m_recognitions;
    // The same answers as kept between runs (null: not kept, or not asked yet).
    std::unique_ptr<GlyphAnswerStore> m_answerStore;
    bool m_answerStoreAsked = false;
    int m_recognitionRequests = 0;
    int m_pluginCandidates = 0;
    int m_pluginFlagged = 0;
    int m_pluginFilter = 0;  // 0 all, 1 only unflagged, 2 only flagged
    // While loading with deferral: the glyphs the running pass would have asked about.
    std::vector<int>* m_deferredAsks = nullptr;
    // While loading: what recognition read of the load's face (null: read every time).
    GlyphRenderMemo* m_renderMemo = nullptr;
    std::unique_ptr<DeferredRecognition> m_deferred;  // null: nothing was left for the plug-in
    std::string m_lastRecognizedName;  // the most recent RecognizeGlyphName answer
    std::vector<int32_t> m_objectIds;
    // An embedded program's bytes (empty for an installed file), shared with the other
    // readings of the same file that load the same stream (see pdfl::CosShareTable).
    std::shared_ptr<const std::vector<uint8_t>> m_dataHeld;
    // The embedded program's stream as every reading of the unchanged file names it (null:
    // not one such), for what recognition read of its glyphs (see SharedGlyphReadings).
    std::optional<pdfl::CosShareKey> m_streamKey;
    std::span<const uint8_t> m_data;  // *m_dataHeld
    int64_t m_rawLength = 0;
    std::vector<uint8_t> m_vdmx;
    int m_averageWidth = -1;
    int m_unitsPerEm = 1000;
    int m_winAscent = -1;
    int m_winDescent = -1;
    std::string m_formatName;
    int m_ascender = -1;
    int m_descender = -1;
    int m_italicAngle = 0;
    GlyphBox m_fontBox;
};

// "G" followed by hexadecimal digits (text after a "." ignored): its hexadecimal reading
// and, when every digit is decimal, its decimal reading (else -1).
bool ParseGNumberName(std::string_view name, int* hexValue, int* decimalValue);
