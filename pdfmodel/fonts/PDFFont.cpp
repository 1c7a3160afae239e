/*
 * Loads one PDF font and answers for its codes: text, widths, Type 3 boxes and votes. Init clears
 * the old state, then reads the descriptor, the name, the ToUnicode map, the program, the widths,
 * the encoding and the metrics in that order, because later steps use or override what earlier
 * ones set. Most library errors are caught where they occur and leave a default in place.
 * Afterwards decoding consults the elected votes before the code table, and widths come from the
 * font program before the PDF's own width array. Some look-ups are const yet fill caches or
 * complete recognition, which relies on a single thread using the font.
 */
#include "pdfmodel/fonts/PDFFont.h"

#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/fonts/GlyphRecognitionBridge.h"
#include "pdfmodel/fonts/PDFFontFileCollection.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include "platform/pdfl/GlyphList.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>

namespace {

constexpr std::size_t kSimpleTableSize = 256;
constexpr std::size_t kMultiByteTableSize = 65536;

// Appends one code point as UTF-16. Beyond U+FFFF it is split into a surrogate pair: U+1D400 less
// 0x10000 is 0xD400, whose upper bits give 0xD835 and whose lower ten bits give 0xDC00.
void AppendCodePoint(std::u16string& out, int value) {
    if (value > 0xFFFF && value <= 0x10FFFF) {
        value -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(value));
    }
}

// Gives the position of a FontStretch name in the table, counted from 1, so "Condensed" is 3 and
// "Normal" is 5. The comparison is case-sensitive, and 0 stands for a name not in the table.
int WidthClassOfStretch(std::string_view stretch) {
    static constexpr std::string_view kStretches[] = {"UltraCondensed", "ExtraCondensed", "Condensed",
                                                      "SemiCondensed",  "Normal",         "SemiExpanded",
                                                      "Expanded",       "ExtraExpanded",  "UltraExpanded"};
    for (int i = 0; i < 9; ++i)
        if (stretch == kStretches[i]) return i + 1;
    return 0;
}

// The small capitals that expert fonts put in private use beyond "a" to "z" (AEsmall,
// Ntildesmall, Lslashsmall...): the lower-case letter, or none for another code.
char16_t SmallCapitalLetter(char16_t c) {
    // Agravesmall to Ydieresissmall follow the order of Latin-1's "à" to "ÿ"; U+F7F7 would be
    // the division sign and is no small capital.
    if (c >= 0xF7E0 && c <= 0xF7FF && c != 0xF7F7) return static_cast<char16_t>(u'\u00E0' + (c - 0xF7E0));
    switch (c) {
    case 0xF6F9: return u'\u0142';  // Lslashsmall
    case 0xF6FA: return u'\u0153';  // OEsmall
    case 0xF6FD: return u'\u0161';  // Scaronsmall
    case 0xF6FF: return u'\u017E';  // Zcaronsmall
    default: return u'\0';
    }
}

}  // namespace

PDFFont::PDFFont(PDFDocumentContext* document) : m_document(document) { Reset(); }

PDFFont::~PDFFont() = default;

// Statistics belong to the document; a font made without one counts nothing.
void PDFFont::Count(int counter) const {
    if (m_document) m_document->GetStatistics().Increment(counter);
}

// Puts the reading state back to its defaults while keeping what was handed to the font from
// outside. Init calls this after the owner has set the page, the file collection and the services,
// so these are held in locals and put back at the end.
void PDFFont::Reset() {
    PDFDocumentContext* document = m_document;
    PDFFontFileCollection* files = m_fontFileCollection;
    FontServices services = m_services;
    pdfl::PDPage page = m_page;
    pdfl::PDFont pdFont = m_pdFont;
    Translations translations = std::move(m_translations);
    m_widths.fill(0);
    m_multiByte = m_isType0 = false;
    m_rawName.clear();
    m_normalizedName.clear();
    m_familyName.clear();
    m_descriptorFixedPitch = m_descriptorSerif = m_descriptorSansSerif = m_descriptorSymbolic = false;
    m_descriptorScript = m_descriptorNonSymbolic = m_descriptorItalic = false;
    m_descriptorAllCap = m_descriptorSmallCap = m_descriptorForceBold = false;
    m_fixedPitchByName = m_serifByName = m_sansSerifByName = m_scriptByName = false;
    m_italicByName = m_allCaps = m_smallCapsByName = m_boldByName = false;
    m_symbolFamily = m_dingbatsFamily = false;
    m_panose = {};
    m_familyClass = 0;
    m_fontMatrix = pdfl::ASFixedMatrix{pdfl::kASFixedOne, 0, 0, pdfl::kASFixedOne, 0, 0};
    m_fontType = 4;
    m_objectId = -1;
    // A value that is not positive makes GetSpaceWidth fall back to a default.
    m_spaceWidth = -1;
    m_installedSpaceWidth = 0;
    m_weight = 0;
    m_widthClass = 0;
    m_encodingKind = kEncodingNone;
    m_encodingName.clear();
    m_knownFontIndex = -1;
    m_fontProgram = nullptr;
    m_installedFiles = {};
    m_mappingSuspect = false;
    m_controlCodes = ControlCodes::kCounted;
    m_ascent = m_descent = m_bboxTop = m_bboxBottom = 0;
    m_glyphNames.reset();
    m_type3Glyphs.reset();
    // Inverted limits mean "no bounds yet": any real box narrows them to itself, and
    // GetType3Bounds returns false while they stay inverted.
    m_type3Bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    m_widthRatioSum = 0;
    m_widthRatioCount = 0;
    for (auto& face : m_installedFonts) face.reset();
    m_embedded = false;
    m_cidToGid.clear();
    m_identityH = false;
    m_codeVotes.clear();
    m_unicodeTable.Clear();
    m_codeWidths.reset();
    m_codeWidthsKept = false;
    m_widthMemo = {};
    m_sequences.clear();
    m_awaitedCodes.clear();
    m_namesFromProgram = false;
    m_document = document;
    m_fontFileCollection = files;
    m_services = services;
    m_page = page;
    m_pdFont = pdFont;
    m_translations = std::move(translations);
}

// Reads the whole font and returns false only when no font object can be made from the dictionary
// or its metrics cannot be read. Other caught errors leave the defaults from Reset, so a damaged
// font still gives what it can.
bool PDFFont::Init(const pdfl::CosObj& fontDict) {
    pdfl::PDFont font;
    try {
        font = pdfl::PDFontFromCosObj(fontDict);
    } catch (const pdfl::PdflError&) {
        Count(kStatFontRefused);
        return false;
    }
    if (!font) return false;
    // Set before Reset, which carries the font handle across the clearing.
    m_pdFont = font;
    Reset();
    try {
        m_glyphNames = pdfl::PDFontAcquireEncodingArray(font);
    } catch (const pdfl::PdflError&) {
    }
    // Comes before the name analysis, whose weight and width class replace the descriptor's when
    // they are not zero.
    ReadDescriptor(fontDict);
    try {
        const pdfl::CosObj subtype = pdfl::CosDictGetKeyString(fontDict, "Subtype");
        m_isType0 = pdfl::CosObjGetType(subtype) == pdfl::CosName &&
                    EqualsNoCase(pdfl::CosNameBytes(subtype), "Type0");
    } catch (const pdfl::PdflError&) {
    }
    // A direct dictionary has no object number; -1 makes Matches compare names instead.
    m_objectId = pdfl::CosObjIsIndirect(fontDict) ? pdfl::CosObjGetID(fontDict) : -1;
    try {
        m_multiByte = pdfl::PDFontIsMultiByte(font);
    } catch (const pdfl::PdflError&) {
        Count(kStatFontMultiByteFailed);
    }
    // The table's size depends on the multi-byte answer just read. If that call failed, the flag
    // is still false from Reset and the table has 256 codes.
    m_unicodeTable.Assign(m_multiByte ? kMultiByteTableSize : kSimpleTableSize, kUnicodeNone);

    try {
        // Matches cuts names to the same 127 bytes; the two limits must stay equal, or long names
        // of direct fonts would no longer compare equal.
        m_rawName = pdfl::PDFontGetName(font).substr(0, 127);
    } catch (const pdfl::PdflError&) {
    }
    FontNameAnalysis analysis = AnalyzeFontName(m_rawName);
    m_normalizedName = analysis.normalizedName;
    m_familyName = analysis.familyName;
    m_symbolFamily = m_familyName == "Symbol";
    m_dingbatsFamily = pdfl::IsDingbatsFontName(m_rawName);
    m_boldByName = analysis.bold;
    m_serifByName = analysis.serif;
    m_sansSerifByName = analysis.sansSerif;
    m_fixedPitchByName = analysis.fixedPitch;
    m_italicByName = analysis.style.italic;
    m_scriptByName = analysis.style.script;
    m_smallCapsByName = analysis.style.smallCaps;
    if (analysis.style.weight != 0) m_weight = analysis.style.weight;
    if (analysis.style.widthClass != 0) m_widthClass = analysis.style.widthClass;

    if (m_familyName.starts_with("TT") || m_familyName.starts_with("MSTT")) m_mappingSuspect = true;
    ReadTranslations(font, fontDict);
    if (m_translations.present) {
        // A trial build without the font program, which is not loaded yet; it only decides whether
        // the map is usable.
        const XlateTable table = BuildXlateTable(false);
        // A code the encoding names reaches a glyph by that name: its control character
        // counts whatever the program's own code map says.
        const bool unnamedControls =
            std::all_of(table.controlCodes.begin(), table.controlCodes.end(),
                        [&](uint32_t code) { return !GlyphName(code); });
        // A map refused for its control characters alone stays undecided until the program is
        // read, provided the encoding names none of those codes. One named control code is enough
        // to refuse it at once.
        if (table.refusedForControls && unnamedControls) m_controlCodes = ControlCodes::kPending;
        else if (!table.accepted) RefuseMap();
    }

    try {
        m_embedded = pdfl::PDFontIsEmbedded(font);
    } catch (const pdfl::PdflError&) {
    }
    // Also reached when the embedding test threw, since the flag then stays false.
    if (!m_embedded) FindInstalledProgram();
    LoadWidths(font, fontDict);
    SetupEncoding(fontDict, nullptr);

    // A CharProcs dictionary is what marks the font as Type 3, whatever its Subtype says.
    try {
        const pdfl::CosObj charProcs = pdfl::CosDictGetKeyString(fontDict, "CharProcs");
        if (pdfl::CosObjGetType(charProcs) == pdfl::CosDict) {
            CompleteRecognition();  // the Type 3 glyphs' values go over the finished table
            m_fontType = 3;
            LoadType3Glyphs(charProcs);
        }
    } catch (const pdfl::PdflError&) {
    }

    // The program's own answer is used only when no earlier step has found a known font.
    if (m_knownFontIndex == -1 && m_fontProgram) m_knownFontIndex = m_fontProgram->GetKnownFontIndex();
    if (m_knownFontIndex >= 0) ApplyKnownFont();
    // A weight of 900 gives way when the program itself states 400.
    if (m_weight == 900 && m_fontProgram && m_fontProgram->GetWeight() == 400) m_weight = 400;

    try {
        ReadMetrics(font);
    } catch (const pdfl::PdflError&) {
        Count(kStatFontRefused);
        return false;
    }
    if (m_fontProgram && m_fontProgram->HasStraightOutlines()) m_sansSerifByName = true;
    if (m_familyName == "Clearface") m_serifByName = true;
    ComputeFamilyClass();
    ComputeAllCaps();
    SettleWeight();
    MatchInstalledFonts();
    // Waiting codes are completed first, because completing them later would rebuild the table
    // over the remapped one.
    if (RemapsSymbolFont()) CompleteRecognition();  // the table is set up again from scratch
    RemapSymbolFont(fontDict);
    ComputeSpaceWidth();
    try {
        pdfl::PDFontGetFontMatrix(font, m_fontMatrix);
    } catch (const pdfl::PdflError&) {
        m_fontMatrix = pdfl::ASFixedMatrix{pdfl::kASFixedOne, 0, 0, pdfl::kASFixedOne, 0, 0};
    }
    // From here GetGlyphWidth may keep its answers and GetWidthMemo hands out the memo. Setting
    // this earlier could fix widths taken before the program or the encoding was settled.
    m_codeWidthsKept = true;  // nothing a width depends on changes from here on
    return true;
}

// Takes the width class and weight from the font descriptor, and leaves both as they were when
// there is no descriptor or an error interrupts the reading.
void PDFFont::ReadDescriptor(const pdfl::CosObj& fontDict) {
    try {
        pdfl::CosObj descriptor = pdfl::CosDictGetKeyString(fontDict, "FontDescriptor");
        if (pdfl::CosObjGetType(descriptor) != pdfl::CosDict) {
            // A composite font keeps its descriptor in the descendant.
            const pdfl::CosObj descendants = pdfl::CosDictGetKeyString(fontDict, "DescendantFonts");
            // Only the first descendant is looked at; a PDF composite font has just one.
            if (pdfl::CosObjGetType(descendants) == pdfl::CosArray && pdfl::CosArrayLength(descendants) > 0)
                descriptor = pdfl::CosDictGetKeyString(pdfl::CosArrayGet(descendants, 0), "FontDescriptor");
        }
        if (pdfl::CosObjGetType(descriptor) != pdfl::CosDict) return;
        const pdfl::CosObj stretch = pdfl::CosDictGetKeyString(descriptor, "FontStretch");
        if (pdfl::CosObjGetType(stretch) == pdfl::CosName) m_widthClass = WidthClassOfStretch(pdfl::CosNameBytes(stretch));
        const pdfl::CosObj weight = pdfl::CosDictGetKeyString(descriptor, "FontWeight");
        // Only an integer weight is accepted, and it is held within 0 to 1000, so 1200 becomes
        // 1000.
        if (pdfl::CosObjGetType(weight) == pdfl::CosInteger)
            m_weight = std::clamp(pdfl::CosIntegerValue(weight), 0, 1000);
    } catch (const pdfl::PdflError&) {
    }
}

// Looks for an installed file under the PDF's exact name, then with the usual PostScript suffixes:
// "Arial" is followed by "ArialMT", "ArialPS" and "ArialPSMT". The search goes on when a file is
// found but gives no program, and the first program obtained wins.
void PDFFont::FindInstalledProgram() {
    if (!m_services.installedFonts || !m_fontFileCollection) return;
    for (const char* suffix : {"", "MT", "PS", "PSMT"}) {
        if (auto file = m_services.installedFonts->FindFontFile(m_rawName + suffix)) {
            m_fontProgram = m_fontFileCollection->GetFontFileFromDisk(file->first, file->second);
            if (m_fontProgram) return;
        }
    }
}

void PDFFont::LoadWidths(const pdfl::PDFont& font, const pdfl::CosObj& fontDict) {
    try {
        pdfl::PDFontGetWidths(font, m_widths);
    } catch (const pdfl::PdflError&) {
        // A failed call may have filled part of the array, so it is cleared again.
        m_widths.fill(0);
        Count(kStatFontWidthsFailed);
    }
    try {
        const pdfl::CosObj firstChar = pdfl::CosDictGetKeyString(fontDict, "FirstChar");
        if (pdfl::CosObjGetType(firstChar) == pdfl::CosInteger) {
            // Codes below FirstChar have no width of their own in the PDF, so theirs are zeroed: a
            // FirstChar of 32 clears codes 0 to 31. The clamp keeps the fill inside the 256
            // entries, and 256 clears them all.
            int first = std::clamp(pdfl::CosIntegerValue(firstChar), 0, 256);
            std::fill(m_widths.begin(), m_widths.begin() + first, int16_t{0});
        }
    } catch (const pdfl::PdflError&) {
    }
}

// Tells whether a dictionary is the font already loaded here. Indirect objects are decided by
// number alone; two direct ones, both -1, are compared by their cut names, and a font whose name
// cannot be read does not match.
bool PDFFont::Matches(const pdfl::CosObj& fontDict, int32_t objectId) const {
    if (objectId != m_objectId) return false;
    if (objectId != -1) return true;
    try {
        return pdfl::PDFontGetName(pdfl::PDFontFromCosObj(fontDict)).substr(0, 127) == m_rawName;
    } catch (const pdfl::PdflError&) {
        return false;
    }
}

// Reads the table alone and passes over the votes, unlike DecodedValue.
int PDFFont::GetTableValue(int code) const {
    if (code < 0 || code >= static_cast<int>(m_unicodeTable.Size())) return kUnicodeNone;
    CompleteRecognitionFor(code);
    return m_unicodeTable[code];
}

int PDFFont::DecodedValue(int code) const {
    // Few fonts hold votes: most decode through the table alone.
    const auto vote = m_codeVotes.empty() ? m_codeVotes.end() : m_codeVotes.find(code);
    // An elected vote wins over the table and is returned before any waiting recognition is
    // started.
    if (vote != m_codeVotes.end() && vote->second.elected != kUnicodeNotGiven) return vote->second.elected;
    if (code < 0 || code >= static_cast<int>(m_unicodeTable.Size())) return kUnicodeNone;
    // Must run before the table is read, since it may build the table again.
    CompleteRecognitionFor(code);
    return m_unicodeTable[code];
}

std::optional<char16_t> PDFFont::GetUnicodeUnit(int code) const {
    const int value = DecodedValue(code);
    // Rejects the negative special values as well as surrogates, which are not characters by
    // themselves.
    if (value < 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char16_t>(value);
}

// Turns a decoded value into text. Ordinary characters return early; the special values and
// characters beyond U+FFFF go through the switch. When nothing is returned, unmapped is left true.
std::optional<std::u16string> PDFFont::GetUnicode(int code, bool* unmapped) const {
    if (unmapped) *unmapped = true;
    const int value = DecodedValue(code);
    // A decimal glyph name may give any number: only real characters are text.
    if (value == kUnicodeNone || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    if (value >= 0 && value <= 0xFFFF) {  // nearly every glyph: one unit of text
        if (unmapped) *unmapped = false;
        return std::u16string(1, static_cast<char16_t>(value));
    }
    std::u16string text;
    bool stillUnmapped = false;
    switch (value) {
    case kUnicodeFt: text = u"ft"; break;
    case kUnicodeFj: text = u"fj"; break;
    case kUnicodeTh: text = u"Th"; break;
    case kUnicodeBlank: text = u" "; break;
    case kUnicodeSequence: {
        auto it = m_sequences.find(code);
        // The table only marks the code as a sequence; its characters are held in m_sequences
        // under the same code.
        if (it == m_sequences.end()) return std::nullopt;
        text = it->second;
        break;
    }
    default:
        if (value >= 0) {
            AppendCodePoint(text, value);
        } else {
            // Any other negative value shows as a blank. It counts as mapped only when the glyph
            // really is one: an advance of at least 1 and a box without extent, such as width 250
            // with left equal to right and top equal to bottom.
            text = u" ";
            GlyphBox box;
            stillUnmapped = !(GetGlyphWidth(code, &box) >= 1 && box.left == box.right && box.top == box.bottom);
        }
    }
    if (unmapped) *unmapped = stillUnmapped;
    return text;
}

// Rewrites text one UTF-16 unit at a time, so surrogate pairs pass through unchanged. A unit may
// give none, one or several units. smallCaps is only ever set to true, so the caller must clear it
// beforehand.
std::u16string PDFFont::NormalizeText(std::u16string_view text, bool* smallCaps) const {
    std::u16string out;
    out.reserve(text.size() + 4);
    auto present = [&](char16_t unit) { return HasFontFileGlyph(unit); };
    for (char16_t c : text) {
        if (c <= 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
            c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000) {
            out.push_back(u' ');
        } else if (c == 0xAD || c == 0x2212) {
            out.push_back(u'-');
        } else if (c == 0x2BC) {
            out.push_back(u'\'');
        } else if (c >= 0x200B && c <= 0x200F) {
            // zero-width characters are dropped
        } else if (c == 0x25CF) {
            // The large black circle stays only if the first installed face can show it; otherwise
            // it becomes an ordinary bullet.
            out.push_back(present(c) ? c : u'\u2022');
        } else if (c == 0xF642) {
            out.push_back(present(c) ? c : u'%');
        } else if (c >= 0xF643 && c <= 0xF64C) {
            // These ten private codes run in digit order, so U+F645 becomes "2" when the installed
            // face has no glyph for it.
            out.push_back(present(c) ? c : static_cast<char16_t>(u'0' + (c - 0xF643)));
        } else if (c == 0xF6D9 || c == 0xF8E9) {
            out.push_back(u'\u00A9');
        } else if (c == 0xF721) {
            out.push_back(u'!');
        } else if (c == 0xF724) {
            out.push_back(u'$');
        } else if (c == 0xF726) {
            out.push_back(u'&');
        } else if (c >= 0xF730 && c <= 0xF739) {
            out.push_back(static_cast<char16_t>(u'0' + (c - 0xF730)));
        } else if (c >= 0xF761 && c <= 0xF77A) {
            // U+F761 becomes "a" and U+F77A "z"; the small-capital look is passed on through the
            // flag, not through the letter.
            out.push_back(static_cast<char16_t>(u'a' + (c - 0xF761)));
            if (smallCaps) *smallCaps = true;
        } else if (const char16_t letter = SmallCapitalLetter(c)) {
            out.push_back(letter);
            if (smallCaps) *smallCaps = true;
        } else if (c == 0xF6BE) {
            out.push_back(u'\u0237');  // dotlessj: a private code once, a letter of its own now
        } else if (c >= 0xFB00 && c <= 0xFB04) {
            static constexpr const char16_t* kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl"};
            // The table follows the code order, so U+FB03 is entry 3, "ffi".
            out += kLigatures[c - 0xFB00];
        } else if (c == 0xFB8A || c == 0xFB8B) {
            // Here and in the branches below, the positional forms of an Arabic letter are folded
            // into the letter itself.
            out.push_back(u'\u0698');
        } else if (c >= 0xFBD3 && c <= 0xFBD6) {
            out.push_back(u'\u06AD');
        } else if (c == 0xFBD7 || c == 0xFBD8) {
            out.push_back(u'\u06C7');
        } else if (c == 0xFBD9 || c == 0xFBDA) {
            out.push_back(u'\u06C6');
        } else if (c == 0xFBDB || c == 0xFBDC) {
            out.push_back(u'\u06C8');
        } else if (c == 0xFBDD) {
            out.push_back(u'\u0677');
        } else if (c == 0xFBDE || c == 0xFBDF) {
            out.push_back(u'\u06CB');
        } else if (c == 0xFBE0 || c == 0xFBE1) {
            out.push_back(u'\u06C5');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Finds the advance by the first route that applies: the CID-to-glyph map, the code taken as a
// glyph index, then the simple-font look-up. Negative codes, and multi-byte codes without a
// program route, give 0. The box is emptied first, so those cases leave no old values in it.
int PDFFont::GetGlyphWidth(int code, GlyphBox* box) const {
    if (box) *box = {};
    if (code < 0) return 0;
    if (m_fontProgram) {
        if (!m_cidToGid.empty() && code < static_cast<int>(m_cidToGid.size()))
            return m_fontProgram->GetGlyphAdvance(m_cidToGid[code], box);
        // Also takes codes beyond the end of the CID map, if the font is composite or uses the
        // identity encoding.
        if (m_identityH || m_isType0) return m_fontProgram->GetGlyphAdvance(code, box);
    }
    if (m_multiByte || code >= 256) return 0;
    if (m_codeWidthsKept) {
        if (!m_codeWidths) m_codeWidths = std::make_unique<CodeWidthBlocks>();
        // Code 65 lands in block 4, slot 1, with sixteen codes to a block; the block is made on
        // first use.
        std::unique_ptr<CodeWidthBlock>& block = (*m_codeWidths)[static_cast<std::size_t>(code) / kCodeWidthBlock];
        if (!block) block = std::make_unique<CodeWidthBlock>();
        CodeWidth& kept = (*block)[static_cast<std::size_t>(code) % kCodeWidthBlock];
        if (!kept.known) {
            // The box is always asked for, even if this caller wants none, because a later caller
            // may read it from the kept entry.
            kept.width = SimpleGlyphWidth(code, &kept.box);
            kept.known = true;
        }
        if (box) *box = kept.box;
        return kept.width;
    }
    // While Init is still running, the answer is worked out afresh each time.
    return SimpleGlyphWidth(code, box);
}

// Tries the program by glyph name, then by code, and last the PDF's width array. A negative width
// from the program means the next source is tried, while 0 is accepted as an answer. The code must
// be within 0 to 255, as GetGlyphWidth ensures.
int PDFFont::SimpleGlyphWidth(int code, GlyphBox* box) const {
    const std::string* name = GlyphName(static_cast<std::size_t>(code));
    if (name && m_fontProgram) {
        int width = m_fontProgram->GetWidthByGlyphName(*name, box, nullptr);
        if (width >= 0) return width;
    }
    if (m_fontProgram) {
        int width = m_fontProgram->GetWidthByCode(code, box);
        if (width >= 0) return width;
    }
    return m_widths[code];
}

// An unknown or zero width falls back to 1000 for a fixed-pitch font and 250 for others.
int PDFFont::GetSpaceWidth() const {
    if (m_spaceWidth > 0) return m_spaceWidth;
    return IsFixedPitch() ? 1000 : 250;
}

// Null is returned only for codes outside 0 to 255. Inside that range the caller gets a glyph even
// when the font is not Type 3, so a non-null result does not prove that the glyph exists.
const Type3Glyph* PDFFont::GetType3Glyph(int code) const {
    if (code < 0 || code > 255) return nullptr;
    return &Type3GlyphAt(static_cast<std::size_t>(code));
}

const Type3Glyph& PDFFont::Type3GlyphAt(std::size_t code) const {
    // One shared default glyph stands for missing entries, so the returned reference stays valid.
    static const Type3Glyph kNone;
    return m_type3Glyphs && code < m_type3Glyphs->size() ? (*m_type3Glyphs)[code] : kNone;
}

bool PDFFont::GetType3Bounds(pdfl::ASFixedRect& out) const {
    if (m_type3Bounds.right < m_type3Bounds.left || m_type3Bounds.bottom < m_type3Bounds.top) return false;
    out = m_type3Bounds;
    return true;
}

// Only the sum and count are kept; samples of 1.0 and 1.2 average to 1.1.
void PDFFont::AddWidthSample(double ratio) {
    m_widthRatioSum += ratio;
    ++m_widthRatioCount;
}

bool PDFFont::GetAverageWidthRatio(double* out) const {
    // Without samples the caller's value is left untouched and no division by zero occurs.
    if (m_widthRatioCount == 0) return false;
    *out = m_widthRatioSum / m_widthRatioCount;
    return true;
}

// Asks the first installed face, not the font's own program. Without such a face the answer is
// false, and a glyph with no advance counts as absent.
bool PDFFont::HasFontFileGlyph(int code) const {
    const PDFFontFile* file = m_installedFiles[0];
    return file && file->GetCharWidth(code, true, nullptr) > 0;
}

// Adds one vote for a code's value and elects the leader anew. From the first vote on,
// DecodedValue prefers the elected value to the table.
void PDFFont::AddCodeVote(int code, int value) {
    CodeVotes& entry = m_codeVotes[code];
    auto it = std::find_if(entry.votes.begin(), entry.votes.end(), [&](const auto& v) { return v.first == value; });
    if (it == entry.votes.end()) entry.votes.emplace_back(value, 1);
    else ++it->second;
    int best = 0;
    entry.elected = kUnicodeNotGiven;
    for (const auto& [candidate, votes] : entry.votes)
        if (votes > best) {
            best = votes;
            entry.elected = candidate;
        }
}

bool PDFFont::RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result) {
    // Without a recogniser this is false and the result is not touched.
    return m_services.recognizer && m_services.recognizer->RecognizeGlyph(request, result);
}
