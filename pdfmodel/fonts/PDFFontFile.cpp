/*
 * Turns one font program, from a PDF stream or an installed file, into metrics, character maps,
 * glyph names and a code table, then answers width and name questions from them. The load
 * functions end in LoadOwned, which opens the face and runs LoadFace; its steps must keep their
 * order because later ones use what earlier ones stored. Metrics not read at load are fetched
 * later in blocks, under a lock. Another font that uses the same stream program joins through
 * ShareWith, which may read the program again from m_data. Recogniser answers are looked up in
 * memory and in a store before a new question is asked.
 */
#include "pdfmodel/fonts/PDFFontFile.h"

#include "pdfmodel/fonts/GlyphAnswerStore.h"

#include "pdfmodel/fonts/FontNameData.h"
#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/GlyphDatabase.h"
#include "pdfmodel/fonts/GlyphRecognitionBridge.h"
#include "pdfmodel/fonts/GlyphRenderMemo.h"
#include "pdfmodel/fonts/SharedGlyphReadings.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"
#include "platform/pdfl/CosShareTable.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

// Recognition renders glyphs at 48 points (26.6 units) at FreeType's default resolution.
constexpr long kRecognitionSize26_6 = 3072;
constexpr std::size_t kStreamBlock = 4096;

struct WeightName {
    const char* name;
    int weight;
};
// Weight words of Type 1 font information; the last matching row wins.
constexpr WeightName kType1WeightNames[] = {
    {"Thin", 100},     {"UltraLight", 200}, {"ExtraLight", 200}, {"Light", 300},    {"Book", 400},
    {"405", 400},      {"Regular", 400},    {"Normal", 400},     {"Medium", 500},   {"Demi", 600},
    {"DemiBold", 600}, {"SemiBold", 600},   {"Bold", 700},       {"ExtraBold", 800}, {"Extra Bold", 800},
    {"UltraBold", 800}, {"Heavy", 900},     {"Black", 900},      {"Ultra", 900},    {"UltraBlack", 900},
    {"Fat", 1000},     {"ExtraBlack", 1000},
};

// Glyphs whose outlines are straight in sans and serif faces alike tell nothing.
constexpr const char* kOutlineTestSkipped[] = {"period", "colon", "A", "E", "F", "H", "I", "K", "L",
                                               "M",      "N",     "T", "V", "W", "X", "Y", "Z"};

// Bytes up to the space character go from both ends and inner ones stay, so " Extra Bold " still
// matches its row. The cast matters where char is signed: a byte of 0x80 or more would compare as
// negative and be cut off.
std::string TrimWeightWord(const std::string& word) {
    std::size_t first = 0, last = word.size();
    while (first < last && static_cast<unsigned char>(word[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(word[last - 1]) <= ' ') --last;
    return word.substr(first, last - first);
}

// Rounds to the nearest thousandth of an em, halves away from zero: 1139 units of 2048 give 556.
// unitsPerEm must not be zero; ReadFaceInfo puts 1000 in place of a face's zero or negative value.
int ScaleToThousandths(long value, int unitsPerEm) {
    return static_cast<int>(std::lround(static_cast<double>(value) * 1000.0 / unitsPerEm));
}

// A 16.16 angle of at least one degree becomes whole degrees; smaller values already are.
int AngleToDegrees(int32_t angle) {
    if (angle >= 65536 || angle <= -65536) return angle / 65536;
    return angle;
}

// "G" followed by decimal digits only.
bool IsDecimalGName(std::string_view name) {
    return name.size() >= 2 && name[0] == 'G' &&
           std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// For "a" this accepts "a" and "a.alt" but not "ab": the character after the shared start must be
// a dot.
bool NameMatchesWithSuffix(std::string_view candidate, std::string_view name) {
    return candidate == name ||
           (candidate.size() > name.size() && candidate.starts_with(name) && candidate[name.size()] == '.');
}

}  // namespace

PDFFontFile::PDFFontFile() = default;
PDFFontFile::~PDFFontFile() { ForgetData(); }

// Clears what a load derives from the program, not what the caller asked for: the known font
// index, the recognition and encoding settings and m_codesWithUnicode are set before LoadOwned
// gets here and must survive. m_recognitions also stays, so a second reading of the same program
// can reuse its answers.
void PDFFontFile::Reset() {
    // CharGlyph gives -3 when no map can answer, and CharWidth turns it into -1, so low codes have
    // no width until LoadFace fills this cache.
    m_lowCharGlyphs.fill(-3);
    m_fullName.clear();
    m_familyName.clear();
    m_charMaps.clear();
    m_rawGlyphNames.Clear();
    m_recognizedNames.Clear();
    m_namedByMaps.clear();
    m_metrics.Clear();
    m_metricsRead.clear();
    m_deferredMetrics.reset();
    m_glyphCount = 0;
    m_glyphsByName.clear();
    m_glyphsByBaseName.clear();
    m_nameIndexOnce.reset();
    m_codeToGlyph.Clear();
    m_panose = {};
    m_straightOutlines = false;
    m_italic = false;
    m_spaceWidth = -1;
    m_weight = 0;
    m_widthClass = 0;
    m_xHeight = 0;
    m_capHeight = 0;
    m_fontVotes.clear();
    m_renderedGlyphs = 0;
    // The plug-in's counts and filter belong to one reading of the program: a program
    // read again (ShareWith) starts from none, as a first load does.
    m_pluginCandidates = 0;
    m_pluginFlagged = 0;
    m_pluginFilter = 0;
    m_deferredAsks = nullptr;
    m_deferred.reset();
    m_fixedPitch = false;
    m_postScriptName.clear();
    m_symbolStandardOrder = false;
    m_numberedNameFlags = {};
    m_subscriptSize = 0;
    m_superscriptSize = 0;
    m_vdmx.clear();
    m_averageWidth = -1;
    m_unitsPerEm = 1000;
    m_winAscent = -1;
    m_winDescent = -1;
    m_formatName.clear();
    m_ascender = -1;
    m_descender = -1;
    m_italicAngle = 0;
    m_fontBox = {};
}

bool PDFFontFile::LoadFromStream(const pdfl::CosObj& stream, int knownFontIndex, bool recognitionAllowed,
                                 int encodingKind, CodesWithUnicode codes) {
    AddObjectId(pdfl::CosObjIsIndirect(stream) ? pdfl::CosObjGetID(stream) : -1);
    m_streamKey = pdfl::CosShareKeyOf(stream);
    // The load changes the working values, for example when it detects a database font, so the
    // requested ones are kept beside them for ShareWith to restore before it reads the program
    // again.
    m_knownFontIndex = m_requestedKnownFontIndex = knownFontIndex;
    m_recognitionEnabled = m_requestedRecognition = recognitionAllowed;
    m_encodingKind = m_requestedEncodingKind = encodingKind;
    m_codesWithUnicode.clear();
    if (!codes.byCode.Empty()) m_codesWithUnicode.push_back(std::move(codes));
    try {
        if (pdfl::CosObjGetType(stream) != pdfl::CosStream) return false;
        m_rawLength = pdfl::CosStreamLength(stream);
    } catch (const pdfl::PdflError&) {
        return false;
    }
    m_dataHeld = ProgramBytes(stream);
    if (!m_dataHeld) return false;
    // Must be set before LoadFromMemory, which compares its argument with m_data to decide whether
    // glyph metrics can be left for later.
    m_data = *m_dataHeld;
    // The face copies the bytes it reads; nothing the load does changes m_data.
    if (!LoadFromMemory(m_data)) {
        ForgetData();
        return false;
    }
    return true;
}

// The table is static, so readings of streams with the same key share one copy of the bytes. A
// null result is not kept, and the next caller tries the stream again. A stream without a key is
// read for this caller alone.
std::shared_ptr<const std::vector<uint8_t>> PDFFontFile::ProgramBytes(const pdfl::CosObj& stream) {
    static pdfl::CosShareTable<std::vector<uint8_t>> programs;
    const std::optional<pdfl::CosShareKey> key = pdfl::CosShareKeyOf(stream);
    if (key)
        if (auto kept = programs.Find(*key)) return kept;
    std::vector<uint8_t> bytes;
    if (!ReadProgramBytes(stream, bytes)) return nullptr;
    auto read = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // A reading that warned while reading the stream may have read it otherwise.
    if (key && pdfl::CosShareKeyOf(stream)) return programs.Keep(*key, std::move(read));
    return read;
}

bool PDFFontFile::ReadProgramBytes(const pdfl::CosObj& stream, std::vector<uint8_t>& bytes) {
    bytes.clear();
    try {
        if (pdfl::CosObjGetType(stream) != pdfl::CosStream) return false;
        pdfl::ASStm stm = pdfl::CosStreamOpenStm(stream);
        std::array<std::byte, kStreamBlock> block;
        for (;;) {
            std::size_t got = pdfl::ASStmRead(block, stm);
            if (got == 0) break;
            // Checked before the block is added, so the buffer never grows past kMaxProgramBytes.
            // The stream has to be closed by hand on this way out.
            if (bytes.size() + got > kMaxProgramBytes) {
                pdfl::ASStmClose(stm);
                return false;
            }
            auto* first = reinterpret_cast<const uint8_t*>(block.data());
            bytes.insert(bytes.end(), first, first + got);
        }
        pdfl::ASStmClose(stm);
    } catch (const pdfl::PdflError&) {
        return false;
    }
    return !bytes.empty();
}

bool PDFFontFile::LoadFromFile(const std::filesystem::path& path, int faceIndex) {
    ForgetData();
    m_metricsFromData = false;
    m_objectIds.clear();
    m_path = path;
    m_streamKey.reset();
    m_knownFontIndex = -1;
    m_faceIndex = faceIndex;
    m_recognitionEnabled = true;
    m_encodingKind = kEncodingNone;
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kMaxProgramBytes * 2) return false;
    // Size and time are noted for ReadMetricsBlockOf, which opens the file again later and must
    // refuse it if either has changed, since glyph numbers could then mean other glyphs.
    m_fileSize = size;
    m_fileTime = std::filesystem::last_write_time(path, error);
    if (error) return false;
    std::vector<uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return false;
    // An installed file is a few hundred kilobytes: the face reads these bytes themselves.
    return LoadOwned(std::move(bytes));
}

bool PDFFontFile::LoadFromMemory(std::span<const uint8_t> data) {
    // Only the program this file keeps can be read again for the metrics of glyphs not
    // read at load.
    m_metricsFromData = !m_data.empty() && data.data() == m_data.data() && data.size() == m_data.size();
    return LoadOwned(std::vector<uint8_t>(data.begin(), data.end()));
}

// Resets first and again on either exception, so a program that fails halfway leaves no partial
// names, maps or metrics behind. The vector is moved into the face, which is why LoadFromMemory,
// whose bytes are still needed, passes a copy.
bool PDFFontFile::LoadOwned(std::vector<uint8_t> data) {
    Reset();
    // The recognition of a font reads the glyph database's bitmaps of every glyph size;
    // they are not kept resident until the next font's.
    struct ReleaseDatabasePages {
        ~ReleaseDatabasePages() { ReleaseGlyphDatabasePages(); }
    } release;
    try {
        fontprogram::FontLibrary library;
        fontprogram::FontFace face = fontprogram::FontFace::OpenOwned(library, std::move(data), std::max(0, m_faceIndex));
        return LoadFace(face);
    } catch (const fontprogram::FontProgramError&) {
        Reset();
        return false;
    } catch (const std::bad_alloc&) {
        Reset();
        return false;
    }
}

// ReadFaceInfo comes first because metrics are divided by its units per em and loops run to its
// glyph count. ReadGlyphs then supplies the maps and names, BuildCodeMap the table that
// GlyphOfCode needs, and the main recognition pass runs after them. The low-code cache must be
// filled before ReadCommonMetrics, which measures the glyphs it lists.
bool PDFFontFile::LoadFace(fontprogram::FontFace& face) {
    ReadFaceInfo(face);
    // The recognition passes below read the same glyphs of this face, as do the other
    // readings of the file that load its stream.
    const int memoGlyphs = std::min(m_glyphCount, kMaxRecognizedGlyphs);
    std::optional<SharedGlyphReadings::Key> sharedKey;
    if (m_streamKey && m_metricsFromData) sharedKey = SharedGlyphReadings::Key{*m_streamKey, memoGlyphs};
    bool claimed = false;
    std::shared_ptr<const GlyphRenderMemo> base;
    // When this sets claimed, Finish must be called for the key on whatever path leaves the
    // function; MemoInUse does that in its destructor, exceptions included.
    if (sharedKey) base = SharedGlyphReadings::Process().FindOrClaim(*sharedKey, claimed);
    // A failed load hands nothing over: the readings waiting for it read the program
    // themselves. Nor does a program that asks nothing of the recogniser: the other
    // readings share the program itself (see PDFFontFileCollection).
    struct MemoInUse {
        GlyphRenderMemo*& slot;
        std::unique_ptr<GlyphRenderMemo> memo;
        // Points into sharedKey, which is declared earlier and so outlives this struct; null when
        // the key was not claimed here.
        const SharedGlyphReadings::Key* claim;
        bool handOver = false;
        ~MemoInUse() {
            slot = nullptr;
            if (claim) SharedGlyphReadings::Process().Finish(*claim, handOver ? std::move(memo) : nullptr);
        }
    } inUse{m_renderMemo, std::make_unique<GlyphRenderMemo>(memoGlyphs, GlyphRenderMemo::kMaxBytes, std::move(base)),
            claimed ? &*sharedKey : nullptr};
    m_renderMemo = inUse.memo.get();
    ReadGlyphs(face);
    TestFixedPitch(face);
    TestStraightOutlines(face);
    if (m_fullName == "Franklin Gothic No. 2 Roman") {
        m_weight = 900;
    } else if (m_fullName == "Franklin Gothic Extra Condensed") {
        m_weight = 900;
        m_widthClass = 2;
    }
    if (CanDeferRecognition()) m_deferred = std::make_unique<DeferredRecognition>();
    ApplyNumberedGlyphNames(face);
    BuildCodeMap();
    // Needs the table from BuildCodeMap: a simple font's control codes are turned into glyphs
    // through it.
    if (std::any_of(m_codesWithUnicode.begin(), m_codesWithUnicode.end(),
                    [&](const CodesWithUnicode& codes) { return ShowsControlCodes(codes); })) {
        // The asking font's map is refused after all: read the program as for a font
        // without a usable map (every glyph, with recognition).
        m_codesWithUnicode.clear();
        m_recognitionEnabled = m_requestedRecognition = true;
    }
    FindGlyphsNamedByMaps();
    // A symbol map in standard order names glyphs without recognition. The pair U+F041 to glyph 36
    // sits at index 0x41 of the code table, and WinAnsi calls 0x41 "A", so glyph 36 becomes "A".
    if (m_recognizedNames.Empty() && m_symbolStandardOrder && !m_codeToGlyph.Empty()) {
        m_recognizedNames.Assign(static_cast<std::size_t>(m_glyphCount));
        for (int code = 0; code < 256 && code < static_cast<int>(m_codeToGlyph.Size()); ++code) {
            const char* name = GetWinAnsiGlyphName(code);
            int glyph = m_codeToGlyph.Get(static_cast<std::size_t>(code));
            if (name && glyph >= 0 && glyph < m_glyphCount) m_recognizedNames.Set(glyph, name);
        }
        m_encodingKind = kEncodingWinAnsi;
    }
    if (m_encodingKind == kEncodingNone && !m_rawGlyphNames.Empty() &&
        std::any_of(m_charMaps.begin(), m_charMaps.end(),
                    [](const auto& map) { return map->GetPlatformId() == 1 && map->GetEncodingId() == 0; }))
        m_encodingKind = kEncodingMacRoman;
    if (m_charMaps.empty() || (m_encodingKind == kEncodingNone && m_knownFontIndex >= 0)) m_recognitionEnabled = true;
    // Comes after the lines that switch recognition on, so for an installed file the flag ends up
    // off whatever they decided.
    if (m_faceIndex >= 0) m_recognitionEnabled = false;
    NameGlyphsFromCopies(face);
    // CanRecognize stands last because it changes the face's size; it is reached when names are
    // still wanted. A font index supplied by the caller is kept, as detection runs for -1 alone.
    if (m_recognizedNames.Empty() && !m_copiesNameEveryGlyph && CanRecognize(face)) {
        if (m_knownFontIndex == -1) m_knownFontIndex = DetectDatabaseFont(face);
        BuildRecognizedNames(face);
    }
    ApplyCopyNames();
    m_deferredAsks = nullptr;
    if (m_deferred && m_deferred->namedGlyphs.empty()) m_deferred.reset();  // no name waits
    if (m_deferred) {
        m_deferred->awaiting.assign(static_cast<std::size_t>(std::min(m_glyphCount, kPluginGlyphs)), false);
        for (const int glyph : m_deferred->namedGlyphs) m_deferred->awaiting[static_cast<std::size_t>(glyph)] = true;
    }
    if (m_knownFontIndex >= 0) m_encodingKind = kEncodingNone;
    ReadSpaceWidth(face);
    for (int code = 0; code < 256; ++code) m_lowCharGlyphs[static_cast<std::size_t>(code)] = CharGlyph(code);
    // An empty m_metricsRead means ReadGlyphs has already measured the whole program.
    if (!m_metricsRead.empty()) ReadCommonMetrics(face);
    SaveAnswers();
    // Set last, so an exception in an earlier step leaves it false and Finish gets a null memo.
    inUse.handOver = GetRecognitionRequests() > 0 || HasPendingRecognition();
    return true;
}

void PDFFontFile::ReadFaceInfo(fontprogram::FontFace& face) {
    m_formatName = face.FormatName();
    m_glyphCount = face.GlyphCount();
    m_unitsPerEm = face.UnitsPerEm() > 0 ? face.UnitsPerEm() : 1000;
    m_ascender = face.Ascender();
    m_descender = face.Descender();
    auto box = face.BBox();
    m_fontBox = {ScaleToThousandths(box[0], m_unitsPerEm), ScaleToThousandths(box[3], m_unitsPerEm),
                 ScaleToThousandths(box[2], m_unitsPerEm), ScaleToThousandths(box[1], m_unitsPerEm)};
    m_familyName = face.FamilyName().substr(0, 127);
    m_postScriptName = face.PostScriptName();

    if (auto info = face.GetPsFontInfo()) {
        m_italicAngle = AngleToDegrees(info->italicAngle);
        m_italic = m_italicAngle != 0;
        m_fixedPitch = info->fixedPitch;
        if (!info->fullName.empty()) m_fullName = info->fullName.substr(0, 127);
        if (!info->familyName.empty()) m_familyName = info->familyName.substr(0, 127);
        const std::string word = TrimWeightWord(info->weight);
        int found = 0;
        for (const WeightName& row : kType1WeightNames)
            if (EqualsNoCase(word, row.name)) found = row.weight;
        // A known Type 1 weight word goes first: the OS/2 weight below is taken only while
        // m_weight is still 0.
        if (m_weight == 0 && found != 0) m_weight = found;
    }
    m_vdmx = face.LoadSfntTable("VDMX");
    if (auto os2 = face.GetOs2()) {
        m_averageWidth = os2->averageCharWidth;
        if (m_weight == 0) m_weight = os2->weightClass;
        if (std::any_of(os2->panose.begin(), os2->panose.end(), [](uint8_t b) { return b != 0; }))
            m_panose = os2->panose;
        m_widthClass = os2->widthClass;
        // The x-height and cap height fields exist from OS/2 version 2. Integer division
        // truncates: 1062 units of 2048 give 518, not 519.
        if (os2->version >= 2) {
            m_xHeight = os2->xHeight * 1000 / m_unitsPerEm;
            m_capHeight = os2->capHeight * 1000 / m_unitsPerEm;
        }
        int subscript = os2->subscriptXSize * 1000 / m_unitsPerEm;
        int superscript = os2->superscriptXSize * 1000 / m_unitsPerEm;
        if (subscript >= 1) m_subscriptSize = subscript;
        if (superscript >= 1) m_superscriptSize = superscript;
        m_winAscent = os2->winAscent;
        m_winDescent = -static_cast<int>(os2->winDescent);
        m_ascender = os2->typoAscender;
        m_descender = os2->typoDescender;
        if (auto angle = face.GetPostItalicAngle()) m_italicAngle = AngleToDegrees(*angle);
    }
}

void PDFFontFile::ReadGlyphMetrics(const fontprogram::FontFace& face, int glyph) const {
    auto metrics = face.GetUnscaledMetrics(glyph);
    if (!metrics) {
        // Set all the same, so the glyph's block exists before the glyph counts as read:
        // ReadMetricsBlockOf may fill the block's other glyphs while this one is read.
        m_metrics.Set(static_cast<std::size_t>(glyph), 0.0, GlyphBox{});
        return;
    }
    // Advances are kept as fractions of the em, unlike the boxes, which are in thousandths: 1139
    // of 2048 units is about 0.556 here.
    const double advance = static_cast<double>(metrics->advance) / m_unitsPerEm;
    long left = metrics->bearingX;
    long right = metrics->bearingX + metrics->width;
    // A glyph without ink, such as a space, gets a box from 0 to its advance, so it still covers
    // the room it takes on the line.
    if (metrics->width == 0) {
        left = 0;
        right = metrics->advance;
    }
    m_metrics.Set(static_cast<std::size_t>(glyph), advance,
                  {ScaleToThousandths(left, m_unitsPerEm), ScaleToThousandths(metrics->bearingY, m_unitsPerEm),
                   ScaleToThousandths(right, m_unitsPerEm),
                   ScaleToThousandths(metrics->bearingY - metrics->height, m_unitsPerEm)});
}

// Lets the tests during loading measure a glyph early and marks it, so ReadCommonMetrics does not
// measure it again. It takes no lock, so it belongs to the load and must not be called once other
// threads use the font.
double PDFFontFile::LoadingAdvance(const fontprogram::FontFace& face, int glyph) {
    if (!m_metricsRead.empty() && !m_metricsRead[static_cast<std::size_t>(glyph)]) {
        ReadGlyphMetrics(face, glyph);
        m_metricsRead[static_cast<std::size_t>(glyph)] = 1;
    }
    return m_metrics.Advance(static_cast<std::size_t>(glyph));
}

void PDFFontFile::ReadCommonMetrics(const fontprogram::FontFace& face) {
    // Unicode ranges of common text: Latin-1 and Latin Extended-A, general punctuation, the
    // euro, the trade mark, the symbol-font area and the Latin ligatures.
    static constexpr std::pair<uint32_t, uint32_t> kCommonRanges[] = {
        {0x0000, 0x0180}, {0x2000, 0x2070}, {0x20AC, 0x20AD}, {0x2122, 0x2123}, {0xF000, 0xF100}, {0xFB00, 0xFB07},
    };
    auto read = [&](int glyph) {
        if (glyph < 0 || glyph >= m_glyphCount || m_metricsRead[static_cast<std::size_t>(glyph)]) return;
        ReadGlyphMetrics(face, glyph);
        m_metricsRead[static_cast<std::size_t>(glyph)] = 1;
    };
    // CharWidth falls back to glyph 0 for characters the program lacks.
    read(0);
    // An installed file read again later is opened from disk, so its common glyphs are read
    // now; so are an embedded program's, whose reading again costs more than its glyphs
    // (a Type 1 program is decrypted again) or which is a subset its pages use whole. A
    // full embedded CFF font is read again from memory for little, while each of its glyphs
    // runs a charstring (tens of thousands of instructions): its glyphs wait for the pages
    // that use them, which seldom use them all.
    const bool lazy = m_metricsFromData && m_formatName == "CFF" &&
                      static_cast<std::size_t>(m_glyphCount) > GlyphMetricsTable::kGlyphsPerBlock;
    if (!lazy) {
        for (const int glyph : m_lowCharGlyphs) read(glyph);
        for (std::size_t code = 0; code < 256 && code < m_codeToGlyph.Size(); ++code)
            read(m_codeToGlyph.Get(code));
        for (const auto& map : m_charMaps)
            if (map->IsUnicode())
                for (const auto& [first, end] : kCommonRanges)
                    for (uint32_t code = first; code < end; ++code) read(map->GlyphForCode(code));
    }
    // With no glyph left unread, the empty vector and the null m_deferredMetrics both say so.
    // Otherwise the block count is rounded up to cover a last block that is not full.
    if (std::find(m_metricsRead.begin(), m_metricsRead.end(), 0) == m_metricsRead.end()) m_metricsRead.clear();
    else m_deferredMetrics = std::make_unique<DeferredMetrics>(
             (m_metricsRead.size() + GlyphMetricsTable::kGlyphsPerBlock - 1) / GlyphMetricsTable::kGlyphsPerBlock);
}

PDFFontFile::DeferredMetrics::DeferredMetrics(std::size_t blocks)
    : blockRead(std::make_unique<std::atomic<bool>[]>(blocks)), blocksUnread(blocks) {}

PDFFontFile::DeferredMetrics::~DeferredMetrics() = default;

// Reads the metrics of the whole block around a glyph. The first flag test takes no lock; its
// acquire pairs with the exchange at the end, so a thread that sees the flag set also sees the
// metrics written before it.
void PDFFontFile::ReadMetricsBlockOf(int glyph) const {
    constexpr std::size_t kBlock = GlyphMetricsTable::kGlyphsPerBlock;
    DeferredMetrics& deferred = *m_deferredMetrics;
    const std::size_t block = static_cast<std::size_t>(glyph) / kBlock;
    if (deferred.blockRead[block].load(std::memory_order_acquire)) return;
    std::lock_guard guard(deferred.lock);
    // Another thread may have read the block while this one waited for the lock.
    if (deferred.blockRead[block].load(std::memory_order_relaxed)) return;
    const auto count = static_cast<std::size_t>(m_glyphCount);
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    // Each read of an installed file loads the whole file again, so once blockReads passes
    // kMaxMetricsBlockReads the remaining blocks are read in one go. For a program in memory the
    // test stops at the first operand and nothing is counted.
    const bool all = !m_metricsFromData && ++deferred.blockReads > kMaxMetricsBlockReads;
    const std::size_t first = all ? 0 : block, end = all ? blocks : block + 1;
    const auto readBlocks = [&](const fontprogram::FontFace& face) {
        for (std::size_t b = first; b < end; ++b) {
            if (deferred.blockRead[b].load(std::memory_order_relaxed)) continue;  // others may read it now
            for (std::size_t g = b * kBlock; g < std::min(count, (b + 1) * kBlock); ++g)
                if (!m_metricsRead[g]) ReadGlyphMetrics(face, static_cast<int>(g));
        }
    };
    // The same bytes through the same route as the load; a file changed since leaves the
    // glyphs without metrics, as a glyph FreeType cannot read.
    [&] {
        if (m_metricsFromData) {
            try {
                // The face is opened once and kept for later blocks, and it borrows m_data, which
                // must therefore stay in place until the face is gone.
                if (!deferred.face) {
                    deferred.library = std::make_unique<fontprogram::FontLibrary>();
                    deferred.face = std::make_unique<fontprogram::FontFace>(
                        fontprogram::FontFace::OpenBorrowed(*deferred.library, m_data, 0));  // m_data is fixed once loaded
                }
                readBlocks(*deferred.face);
            } catch (const fontprogram::FontProgramError&) {
            } catch (const std::bad_alloc&) {
            }
            return;
        }
        std::error_code error;
        const auto size = std::filesystem::file_size(m_path, error);
        if (error || size != m_fileSize) return;
        const auto time = std::filesystem::last_write_time(m_path, error);
        if (error || time != m_fileTime) return;
        try {
            std::vector<uint8_t> bytes(size);
            std::ifstream in(m_path, std::ios::binary);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return;
            fontprogram::FontLibrary library;
            readBlocks(fontprogram::FontFace::OpenOwned(library, std::move(bytes), std::max(0, m_faceIndex)));
        } catch (const fontprogram::FontProgramError&) {
        } catch (const std::bad_alloc&) {
        }
    }();
    // The lambda's early returns and caught exceptions end up here too: a block that could not be
    // read is marked as well, so it is not tried again on each question. exchange returns the old
    // flag, so blocksUnread goes down once per block.
    for (std::size_t b = first; b < end; ++b)
        if (!deferred.blockRead[b].exchange(true, std::memory_order_acq_rel)) --deferred.blocksUnread;
    if (deferred.blocksUnread == 0) {
        // The face goes before the library that opened it.
        deferred.face.reset();
        deferred.library.reset();
    }
}

void PDFFontFile::ReadGlyphs(fontprogram::FontFace& face) {
    m_metrics.Assign(static_cast<std::size_t>(m_glyphCount));
    // Programs that can be opened again start with each glyph marked unread. Bytes from some other
    // buffer may be gone after the load, so their glyphs are all measured now.
    if (m_faceIndex >= 0 || m_metricsFromData) {
        m_metricsRead.assign(static_cast<std::size_t>(m_glyphCount), 0);  // ReadCommonMetrics
    } else {
        for (int glyph = 0; glyph < m_glyphCount; ++glyph) ReadGlyphMetrics(face, glyph);
    }
    const auto maps = face.GetCharMaps();
    for (const fontprogram::CharMapInfo& info : maps) {
        auto map = std::make_unique<PDFFontCharMap>();
        map->SetEncodingTag(info.encodingTag);
        map->SetPlatformEncoding(info.platformId, info.encodingId);
        map->SetDefault(info.isCurrent || maps.size() == 1);
        map->Reserve(info.pairs.size());
        for (const auto& [code, glyph] : info.pairs) map->AddPair(code, static_cast<int>(glyph));
        // Sharing waits until the pairs are complete, as adding to a shared list would copy it
        // again.
        for (const auto& earlier : m_charMaps) map->SharePairsWith(*earlier);
        m_charMaps.push_back(std::move(map));
    }
    if (face.HasGlyphNames()) {
        m_rawGlyphNames.Assign(static_cast<std::size_t>(m_glyphCount));
        for (int glyph = 0; glyph < m_glyphCount; ++glyph) {
            const std::string name = face.GetGlyphName(glyph);
            if (!name.empty()) m_rawGlyphNames.Set(glyph, std::string_view(name).substr(0, 255));
        }
        // A once_flag cannot be set back, so each load makes a new one; FirstGlyphNamed relies on
        // it existing whenever there are raw names.
        m_nameIndexOnce = std::make_unique<std::once_flag>();  // IndexGlyphNames
    }
}

std::string_view PDFFontFile::IndexedName(int glyph, bool baseName) const {
    const std::string_view name = m_rawGlyphNames.View(static_cast<std::size_t>(glyph));
    return baseName ? name.substr(0, name.find('.')) : name;
}

// Builds two lists of glyph numbers, sorted by full name and by name up to the first dot. Equal
// names are ordered by glyph, so a search that lands on the first match finds the lowest glyph:
// with glyph 5 "a.alt" and glyph 9 "a", base name "a" leads to 5.
void PDFFontFile::IndexGlyphNames() const {
    m_glyphsByName.clear();
    for (int glyph = 0; glyph < static_cast<int>(m_rawGlyphNames.Size()); ++glyph)
        if (m_rawGlyphNames.Has(glyph)) m_glyphsByName.push_back(glyph);
    m_glyphsByName.shrink_to_fit();
    m_glyphsByBaseName = m_glyphsByName;
    std::vector<std::pair<std::string_view, int>> keys;
    keys.reserve(m_glyphsByName.size());
    for (const bool baseName : {false, true}) {
        std::vector<int>& index = baseName ? m_glyphsByBaseName : m_glyphsByName;
        keys.clear();
        for (const int glyph : index) keys.emplace_back(IndexedName(glyph, baseName), glyph);
        std::sort(keys.begin(), keys.end());  // by name, then by glyph
        for (std::size_t i = 0; i < keys.size(); ++i) index[i] = keys[i].second;
    }
}

// Gives the lowest glyph with that name, or -1; withSuffix lets "a" also match "a.alt". The index
// is built on the first search that needs it, and call_once keeps concurrent first searches from
// building it twice.
int PDFFontFile::FirstGlyphNamed(std::string_view name, bool withSuffix) const {
    if (m_rawGlyphNames.Empty()) return -1;
    if (withSuffix && name.find('.') != std::string_view::npos) {
        // Rare: a dotted name may also match longer dotted names; look at every glyph.
        for (int glyph = 0; glyph < static_cast<int>(m_rawGlyphNames.Size()); ++glyph)
            if (m_rawGlyphNames.Has(glyph) && NameMatchesWithSuffix(m_rawGlyphNames.View(glyph), name)) return glyph;
        return -1;
    }
    std::call_once(*m_nameIndexOnce, [this] { IndexGlyphNames(); });
    const std::vector<int>& index = withSuffix ? m_glyphsByBaseName : m_glyphsByName;
    auto it = std::lower_bound(index.begin(), index.end(), name,
                               [&](int glyph, std::string_view key) { return IndexedName(glyph, withSuffix) < key; });
    return it != index.end() && IndexedName(*it, withSuffix) == name ? *it : -1;
}

// A program that does not declare itself fixed pitch counts as such when its advances all agree
// and its names cover two of four groups: capitals, small letters, digits, symbols. One different
// advance ends the test, which also limits how many glyphs are measured.
void PDFFontFile::TestFixedPitch(fontprogram::FontFace& face) {
    if (m_fixedPitch || m_rawGlyphNames.Empty() || m_metrics.Empty()) return;
    int firstAdvance = -1;
    bool capitals = false, smalls = false, digits = false, symbols = false;
    static constexpr const char* kDigitNames[] = {"zero", "one", "two",   "three", "four",
                                                  "five", "six", "seven", "eight", "nine"};
    for (int glyph = 0; glyph < m_glyphCount; ++glyph) {
        int advance = static_cast<int>(LoadingAdvance(face, glyph) * 1000.0);
        if (firstAdvance < 0) firstAdvance = advance;
        else if (advance != firstAdvance) return;
        if (!m_rawGlyphNames.Has(glyph)) continue;
        const std::string_view name = m_rawGlyphNames.View(glyph);
        if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') capitals = true;
        if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') smalls = true;
        if (std::any_of(std::begin(kDigitNames), std::end(kDigitNames), [&](const char* d) { return name == d; }))
            digits = true;
        for (int code = 32; code <= 63; ++code) {
            if (code >= 48 && code <= 57) continue;
            const char* symbolName = fonts::data::kSymbolEncoding[code];
            if (symbolName && name == symbolName) symbols = true;
        }
    }
    // The flags add up as 0 or 1 each: a subset holding just digits of equal width scores 1 and is
    // not called fixed pitch.
    if (capitals + smalls + digits + symbols >= 2) m_fixedPitch = true;
}

void PDFFontFile::TestStraightOutlines(fontprogram::FontFace& face) {
    int counted = 0;
    for (int glyph = 0; glyph < m_glyphCount && glyph < static_cast<int>(m_rawGlyphNames.Size()); ++glyph) {
        if (!m_rawGlyphNames.Has(glyph)) continue;
        const std::string_view name = m_rawGlyphNames.View(glyph);
        if (std::any_of(std::begin(kOutlineTestSkipped), std::end(kOutlineTestSkipped),
                        [&](const char* skipped) { return name == skipped; }))
            continue;
        auto outline = face.GetOutlineInfo(glyph);
        if (!outline || outline->contourCount == 0) continue;
        if (!outline->onlyOnCurvePoints) return;
        ++counted;
    }
    // If the named glyphs are just "A" and an empty "space", none was tested and nothing was
    // learnt, so the answer is false.
    m_straightOutlines = counted > 0;
}

// More than a test: it also sets the face to the size recognition renders at, so it must succeed
// before DetectDatabaseFont or BuildRecognizedNames use the face.
bool PDFFontFile::CanRecognize(fontprogram::FontFace& face) { return face.SetCharSize(kRecognitionSize26_6); }

void PDFFontFile::ApplyNumberedGlyphNames(fontprogram::FontFace& face) {
    if (m_rawGlyphNames.Empty() || !m_recognizedNames.Empty()) return;
    bool anyNumbered = false;
    // Glyph 0 is left out because it normally carries .notdef. One other name that is not "G" and
    // digits ends the method, so real names are not replaced here.
    for (int glyph = 1; glyph < m_glyphCount; ++glyph) {
        if (!m_rawGlyphNames.Has(glyph)) continue;
        if (!IsDecimalGName(m_rawGlyphNames.View(glyph))) return;
        anyNumbered = true;
    }
    if (!anyNumbered || !CanRecognize(face)) return;
    m_recognitionEnabled = true;
    if (m_knownFontIndex == -1) m_knownFontIndex = DetectDatabaseFont(face);
    if (m_numberedNameFlags[kHexIsDatabaseCode] || m_numberedNameFlags[kDecimalIsDatabaseCode] ||
        m_numberedNameFlags[kHexIsWinAnsi])
        return;
    m_recognizedNames.Assign(static_cast<std::size_t>(m_glyphCount));
    for (int glyph = 1; glyph < m_glyphCount; ++glyph) {
        if (!m_rawGlyphNames.Has(glyph)) continue;
        const std::string_view raw = m_rawGlyphNames.View(glyph);
        const char* winAnsi = nullptr;
        // At most three digits follow the G here, so stoi cannot overflow. "G65" gives 65 and the
        // WinAnsi name "A"; "G300" is past 255 and "G1234" too long, so both keep their raw names.
        if (raw.size() <= 4) {
            int number = std::stoi(std::string(raw.substr(1)));
            if (number < 256) winAnsi = GetWinAnsiGlyphName(number);
        }
        m_recognizedNames.Set(glyph, winAnsi ? std::string_view(winAnsi) : raw);
    }
    m_encodingKind = kEncodingWinAnsi;
}

void PDFFontFile::BuildCodeMap() {
    m_codeToGlyph.Clear();
    // Without character maps a code is taken as the glyph number itself.
    if (m_charMaps.empty()) {
        m_codeToGlyph.Assign(static_cast<std::size_t>(std::max(m_glyphCount, 0)));
        for (int glyph = 0; glyph < m_glyphCount; ++glyph) m_codeToGlyph.Set(static_cast<std::size_t>(glyph), glyph);
        return;
    }
    const PDFFontCharMap* chosen = nullptr;
    bool lowByte = false;
    // The order of preference is a symbol map, then an Adobe custom map, then the default one;
    // within each kind the first found wins. If maps exist but none qualifies, the table stays
    // empty.
    for (const auto& map : m_charMaps) {
        if (map->IsSymbol()) {
            chosen = map.get();
            lowByte = true;
            m_symbolStandardOrder = map->HasStandardGlyphOrder();
            m_recognitionEnabled = true;
            break;
        }
    }
    if (!chosen)
        for (const auto& map : m_charMaps)
            if (map->IsAdobeCustom()) {
                chosen = map.get();
                break;
            }
    if (!chosen)
        for (const auto& map : m_charMaps)
            if (map->IsDefault()) {
                chosen = map.get();
                break;
            }
    if (!chosen) return;
    // GetMaxCode is 64 bits wide, so adding 1 cannot wrap even for code 0xFFFFFFFF. A highest code
    // of 0x20AC needs 8365 entries, an empty map gives 0 and leaves, and kMaxCodeTableSize limits
    // the rest.
    int64_t size = lowByte ? 256 : std::min<int64_t>(chosen->GetMaxCode() + 1, kMaxCodeTableSize);
    if (size <= 0) return;
    m_codeToGlyph.Assign(static_cast<std::size_t>(size));
    chosen->FillCodeToGlyph(m_codeToGlyph, lowByte);
}

// Marks the glyphs whose characters the fonts' own Unicode maps already tell. A glyph qualifies
// when, in each font using the program, at least one code with Unicode shows it and no code
// without Unicode does.
void PDFFontFile::FindGlyphsNamedByMaps() {
    m_namedByMaps.clear();
    if (m_codesWithUnicode.empty() || m_glyphCount <= 0) return;
    const auto count = static_cast<std::size_t>(m_glyphCount);
    // Starts with all glyphs marked; a font can only take marks away, so the order of the fonts
    // does not matter.
    std::vector<bool> named(count, true);
    for (const CodesWithUnicode& codes : m_codesWithUnicode) {
        // A simple font's codes reach glyphs by name as well when the program names its
        // glyphs; the recognised names then stand in for those names, so all are read.
        if (!codes.glyphNumbers && !m_rawGlyphNames.Empty()) return;
        std::vector<bool> mapped(count, false), unmapped(count, false);
        // A glyph number past the CID map is the code itself, so codes past both the map and
        // the glyphs show none.
        const std::size_t codeCount =
            std::min(codes.byCode.Size(), codes.glyphNumbers ? std::max(codes.cidToGid.size(), count) : 256);
        for (std::size_t code = 0; code < codeCount; ++code) {
            const int glyph = GlyphOfCode(codes, code);
            if (glyph < 0 || glyph >= m_glyphCount) continue;
            (codes.byCode[code] ? mapped : unmapped)[static_cast<std::size_t>(glyph)] = true;
        }
        // If code 5 has Unicode and code 9 has none but both show glyph 12, the glyph is in both
        // sets and loses its mark; a glyph no code reaches loses it too.
        for (std::size_t glyph = 0; glyph < count; ++glyph)
            if (!mapped[glyph] || unmapped[glyph]) named[glyph] = false;
    }
    if (std::find(named.begin(), named.end(), true) != named.end()) m_namedByMaps = std::move(named);
}

// Simple fonts go through the code table and are limited to one byte. Otherwise codes are glyph
// numbers, through cidToGid where it reaches: with 100 entries, code 40 takes entry 40 and code
// 150 is glyph 150.
int PDFFontFile::GlyphOfCode(const CodesWithUnicode& codes, std::size_t code) const {
    if (!codes.glyphNumbers) return code < 256 ? CodeToGlyph(static_cast<int64_t>(code)) : -1;
    if (code < codes.cidToGid.size()) return codes.cidToGid[code];
    return static_cast<int>(code);  // codes are at most two bytes
}

// Counting stops as soon as kShownControlsRefusingMap control codes show a real glyph; fewer leave
// the map usable.
bool PDFFontFile::ShowsControlCodes(const CodesWithUnicode& codes) const {
    int shown = 0;
    for (const uint32_t code : codes.controlCodes) {
        // Glyph 0 is .notdef; a code beyond the program's glyphs shows .notdef as well.
        const int glyph = GlyphOfCode(codes, code);
        if (glyph > 0 && glyph < m_glyphCount && ++shown >= kShownControlsRefusingMap) return true;
    }
    return false;
}

bool PDFFontFile::IsNamedByMaps(int glyph) const {
    return glyph >= 0 && glyph < static_cast<int>(m_namedByMaps.size()) && m_namedByMaps[static_cast<std::size_t>(glyph)];
}

// Adds a further font that uses this program. The marks are compared before and after, and the
// program is read again only when they differ. A font without a usable map drops the entries of
// all fonts, since the marks must hold for all of them together.
void PDFFontFile::ShareWith(CodesWithUnicode codes) {
    if (ReadEveryGlyph()) return;
    const std::vector<bool> before = m_namedByMaps;
    if (ShowsControlCodes(codes)) codes.byCode.Clear();  // its map is refused
    if (codes.byCode.Empty()) m_codesWithUnicode.clear();  // a font without a map needs every glyph
    else m_codesWithUnicode.push_back(std::move(codes));
    if (m_codesWithUnicode.empty()) m_namedByMaps.clear();
    else FindGlyphsNamedByMaps();
    if (m_namedByMaps == before) return;
    m_knownFontIndex = m_requestedKnownFontIndex;
    m_recognitionEnabled = m_requestedRecognition;
    m_encodingKind = m_requestedEncodingKind;
    // m_codesWithUnicode survives Reset, so the new load sees the added font; passing m_data
    // itself keeps deferred metrics possible.
    if (!LoadFromMemory(m_data)) ForgetData();
}

void PDFFontFile::ReadSpaceWidth(fontprogram::FontFace& face) {
    int glyph = -1;
    if (!m_rawGlyphNames.Empty()) {
        for (int g = 0; g < m_glyphCount; ++g)
            if (m_rawGlyphNames.Has(g) && m_rawGlyphNames.View(g) == "space") {
                glyph = g;
                break;
            }
    } else {
        glyph = GlyphForUnicode(32);
    }
    if (glyph < 0) return;
    auto outline = face.GetOutlineInfo(glyph);
    auto metrics = face.GetUnscaledMetrics(glyph);
    // A glyph with contours is not accepted as a space, and m_spaceWidth then stays -1. The
    // division truncates: 569 units of 2048 give 277.
    if (outline && metrics && outline->contourCount == 0)
        m_spaceWidth = static_cast<int>(metrics->advance * 1000 / m_unitsPerEm);
}

// Compares the length first, then block by block, so an unequal stream is often dismissed without
// reading it whole and no second copy is made.
bool PDFFontFile::SameContent(const pdfl::CosObj& stream) const {
    if (m_data.empty()) return false;
    try {
        if (pdfl::CosStreamLength(stream) != m_rawLength) return false;
        pdfl::ASStm stm = pdfl::CosStreamOpenStm(stream);
        std::array<std::byte, kStreamBlock> block;
        std::size_t offset = 0;
        bool same = true;
        for (;;) {
            std::size_t got = pdfl::ASStmRead(block, stm);
            if (got == 0) break;
            // The size test comes first because it keeps equal from reading past the end of
            // m_data.
            if (offset + got > m_data.size() ||
                !std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got),
                            reinterpret_cast<const std::byte*>(m_data.data()) + offset)) {
                same = false;
                break;
            }
            offset += got;
        }
        pdfl::ASStmClose(stm);
        // A stream that ends early matched as far as it went, so the offset has to reach the full
        // size as well.
        return same && offset == m_data.size();
    } catch (const pdfl::PdflError&) {
        return false;
    }
}

bool PDFFontFile::HasObjectId(int32_t id) const {
    return std::find(m_objectIds.begin(), m_objectIds.end(), id) != m_objectIds.end();
}

void PDFFontFile::AddObjectId(int32_t id) {
    if (id != -1) m_objectIds.push_back(id);
}

bool PDFFontFile::IsFile(const std::filesystem::path& path, int faceIndex) const {
    return m_faceIndex >= 0 && m_faceIndex == faceIndex && m_path == path;
}

int PDFFontFile::CodeToGlyph(int64_t code) const {
    if (code < 0) return -2;
    return m_codeToGlyph.Get(static_cast<std::size_t>(code));
}

// The negative answers differ: -2 for a negative code, -3 for a program without a Unicode map, -1
// when the first Unicode map lacks the character. CharWidth depends on this to choose between no
// answer and glyph 0.
int PDFFontFile::GlyphForUnicode(int64_t code) const {
    if (code < 0) return -2;
    for (const auto& map : m_charMaps)
        if (map->IsUnicode()) return map->GlyphForCode(static_cast<uint32_t>(code));
    return -3;
}

int PDFFontFile::GlyphForSymbolCode(int code) const {
    if (code < 0 || code > 255) return -2;
    for (const auto& map : m_charMaps)
        if (map->IsSymbol()) return map->GlyphForCode(0xF000u + static_cast<uint32_t>(code));
    return -3;
}

// The symbol area is tried first for one-byte codes, so 0x41 looks up U+F041; any negative result
// moves on to the Unicode map with the code unchanged.
int PDFFontFile::CharGlyph(int64_t code) const {
    int glyph = -3;
    if (code >= 0 && code <= 255) glyph = GlyphForSymbolCode(static_cast<int>(code));
    if (glyph < 0) glyph = GlyphForUnicode(code);
    return glyph;
}

// Gives the advance as a fraction of the em, or -1. A character the map lacks takes glyph 0's
// width and box unless strict is set, while found still reports false; codes that no map can
// answer, -2 or -3, give -1 in both modes.
double PDFFontFile::CharWidth(int64_t code, bool strict, GlyphBox* box, bool* found) const {
    int glyph = code >= 0 && code <= 255 ? m_lowCharGlyphs[static_cast<std::size_t>(code)] : CharGlyph(code);
    const bool own = glyph >= 0 && glyph < m_glyphCount;
    if (found) *found = own;
    if (glyph < -1) return -1;
    if (!own) {
        if (strict || m_glyphCount == 0) return -1;
        glyph = 0;
    }
    EnsureMetrics(glyph);
    if (box) *box = m_metrics.Box(static_cast<std::size_t>(glyph));
    return m_metrics.Advance(static_cast<std::size_t>(glyph));
}

// Thousandths of an em, truncated. A glyph out of range gives 0 and an empty box, so callers that
// need to tell it from a zero advance must check the number first.
int PDFFontFile::GetGlyphAdvance(int glyph, GlyphBox* box) const {
    if (glyph < 0 || glyph >= m_glyphCount) {
        if (box) *box = {};
        return 0;
    }
    EnsureMetrics(glyph);
    if (box) *box = m_metrics.Box(static_cast<std::size_t>(glyph));
    return static_cast<int>(m_metrics.Advance(static_cast<std::size_t>(glyph)) * 1000.0);
}

// Tries the glyph list's code point in the Unicode map first, then the program's own names, where
// "a" also finds "a.alt". byName becomes true in the second case alone.
int PDFFontFile::GetWidthByGlyphName(std::string_view name, GlyphBox* box, bool* byName) const {
    if (byName) *byName = false;
    int codePoint = FindGlyphListCode(name);
    if (codePoint >= 0) {
        int glyph = GlyphForUnicode(codePoint);
        if (glyph >= 0 && glyph < m_glyphCount) return GetGlyphAdvance(glyph, box);
    }
    if (int glyph = FirstGlyphNamed(name, true); glyph >= 0) {
        if (byName) *byName = true;
        return GetGlyphAdvance(glyph, box);
    }
    return -1;
}

int PDFFontFile::GetWidthByCode(int code, GlyphBox* box) const {
    int glyph = GlyphForSymbolCode(code);
    if (glyph < 0 || glyph >= m_glyphCount) return -1;
    return GetGlyphAdvance(glyph, box);
}

// A code without a glyph gives 0 here, while GetWidthByCode gives -1.
int PDFFontFile::GetCodeWidth(int64_t code) const {
    int glyph = CodeToGlyph(code);
    if (glyph < 0 || glyph >= m_glyphCount) return 0;
    EnsureMetrics(glyph);
    return static_cast<int>(m_metrics.Advance(static_cast<std::size_t>(glyph)) * 1000.0);
}

const char* PDFFontFile::RawName(int glyph) const {
    if (glyph < 0 || glyph >= static_cast<int>(m_rawGlyphNames.Size())) return nullptr;
    return m_rawGlyphNames.Get(glyph);
}

const char* PDFFontFile::GetGlyphName(int glyph) const {
    if (glyph >= 0 && glyph < static_cast<int>(m_recognizedNames.Size()) && m_recognizedNames.Has(glyph))
        return m_recognizedNames.Get(glyph);
    return RawName(glyph);
}

const char* PDFFontFile::GetGlyphNameForCode(int64_t code) const { return GetGlyphName(CodeToGlyph(code)); }

// Searches raw names exactly; recognised names play no part. -2 means the name is absent.
int PDFFontFile::CodeForGlyphName(std::string_view name) const {
    const int glyph = FirstGlyphNamed(name, false);
    if (glyph < 0) return -2;
    return m_codeToGlyph.FirstCodeOf(glyph);
}

const char* PDFFontFile::DerivedNameOf(std::string_view rawName) const {
    const int glyph = FirstGlyphNamed(rawName, false);
    return glyph >= 0 ? GetGlyphName(glyph) : nullptr;
}

const char* PDFFontFile::RecognizedNameFor(std::string_view name) const {
    if (m_recognizedNames.Empty() || FirstGlyphNamed(name, true) < 0) return nullptr;
    // Goes on past the first match: a variant such as "a.alt" may have a recognised name that
    // differs from the one asked for when "a" itself has not. The index test before it spares the
    // scan for names the program lacks.
    for (int glyph = 0; glyph < static_cast<int>(m_rawGlyphNames.Size()); ++glyph) {
        if (!m_rawGlyphNames.Has(glyph) || !NameMatchesWithSuffix(m_rawGlyphNames.View(glyph), name)) continue;
        if (glyph < static_cast<int>(m_recognizedNames.Size()) && m_recognizedNames.Has(glyph) &&
            m_recognizedNames.View(glyph) != name)
            return m_recognizedNames.Get(glyph);
    }
    return nullptr;
}

int PDFFontFile::GetSpaceWidth() const {
    if (m_spaceWidth < 0 && m_knownFontIndex >= 0) {
        int known = GetDatabaseSpaceWidth(m_knownFontIndex);
        if (known > 0) return known;
    }
    return m_spaceWidth;
}

bool PDFFontFile::GetPanose(std::array<uint8_t, 10>& out) const {
    out = m_panose;
    return std::any_of(m_panose.begin(), m_panose.end(), [](uint8_t b) { return b != 0; });
}

int PDFFontFile::GetAverageWidth(int scale) const {
    if (m_averageWidth < 0) return -1;
    return static_cast<int>(std::lround(static_cast<double>(m_averageWidth) * scale / m_unitsPerEm));
}

bool PDFFontFile::VdmxLookup(int pixelHeight, int* ascent, int* descent) const {
    // VDMX: version, numRecs, numRatios, ratios[numRatios] (4 bytes), offsets[numRatios],
    // then groups of (recs, startsz, endsz, entries of (yPelHeight, yMax, yMin)).
    auto u16 = [&](std::size_t at) -> int {
        return at + 2 <= m_vdmx.size() ? (m_vdmx[at] << 8) | m_vdmx[at + 1] : -1;
    };
    if (m_vdmx.size() < 6) return false;
    int ratios = u16(4);
    for (int r = 0; r < ratios; ++r) {
        // Offsets follow the 6-byte header and the 4-byte ratios: with two ratios, the second
        // offset is at 6 + 8 + 2 = 16.
        int offset = u16(6 + ratios * 4 + r * 2);
        if (offset < 0) return false;  // the offsets run past the table
        int records = u16(static_cast<std::size_t>(offset));
        if (records < 0) return false;
        for (int i = 0; i < records; ++i) {
            // Each group starts with 4 bytes of its own before its 6-byte entries, so entry 1 lies
            // 10 bytes past the offset.
            std::size_t at = static_cast<std::size_t>(offset) + 4 + static_cast<std::size_t>(i) * 6;
            if (at + 6 > m_vdmx.size()) return false;
            // The first group that lists the height answers, whatever its ratio. The casts restore
            // the sign: 0xFFFD becomes -3.
            if (u16(at) == pixelHeight) {
                *ascent = static_cast<int16_t>(u16(at + 2));
                *descent = static_cast<int16_t>(u16(at + 4));
                return true;
            }
        }
    }
    return false;
}

// The 27 weights, a to z and then space, add up to 1000, so the division gives a true average: a
// font whose glyphs are all 600 wide gives 600. One missing width makes the result -1 rather than
// an average over fewer letters.
double PDFFontFile::ComputeWeightedAverageWidth() const {
    static constexpr int kWeights[] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                       56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2, 166};
    double sum = 0;
    for (int i = 0; i < 27; ++i) {
        std::string name = i < 26 ? std::string(1, static_cast<char>('a' + i)) : std::string("space");
        int width = GetWidthByGlyphName(name, nullptr, nullptr);
        if (width < 0) return -1;
        sum += static_cast<double>(width) * kWeights[i];
    }
    return sum / 1000.0;
}

// Looks in three places, quickest first: answers kept in m_recognitions, the store kept between
// runs, then the recogniser. Refusals are kept as well as successes, so a picture that was not
// recognised is not asked about twice.
bool PDFFontFile::RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result) {
    ++m_recognitionRequests;
    if (!m_recognizer) return false;
    // The passes over a font ask for the same glyph pictures more than once; the OCR
    // plug-in answers a picture the same way every time, and each answer is slow.
    std::string key = GlyphAnswerStore::KeyOf(request);
    if (const auto known = m_recognitions.find(key); known != m_recognitions.end()) {
        result = known->second.second;
        return known->second.first;
    }
    // An embedded program's answers are kept between runs, by the program's bytes.
    if (!m_answerStoreAsked && !m_data.empty()) {
        // Set before the attempt, so a recogniser without a folder or version is not asked again
        // here with each new picture.
        m_answerStoreAsked = true;
        const GlyphAnswerKeeping keeping = m_recognizer->AnswerKeeping();
        if (!keeping.folder.empty() && !keeping.version.empty())
            m_answerStore = std::make_unique<GlyphAnswerStore>(keeping, m_data);
    }
    if (m_answerStore) {
        if (const auto* kept = m_answerStore->Find(key)) {
            result = kept->second;
            m_recognitions.emplace(std::move(key), *kept);
            return kept->first;
        }
    }
    const bool recognised = m_recognizer->RecognizeGlyph(request, result);
    // The recogniser may have given up keeping on loading (another version, or none).
    if (m_answerStore && m_recognizer->AnswerKeeping().version == m_answerStore->Version())
        m_answerStore->Add(key, recognised, result);
    // The key is moved from here, so the store has to be given it first.
    m_recognitions.emplace(std::move(key), std::make_pair(recognised, result));
    return recognised;
}

// LoadFace calls this after its recognition passes, so the answers of one load are saved together.
void PDFFontFile::SaveAnswers() {
    if (m_answerStore) m_answerStore->Save();
}

