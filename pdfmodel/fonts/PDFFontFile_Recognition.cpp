// Glyph recognition of font programs: each glyph is rendered at 48 pixels per em and
// looked up by shape in the glyph database; when the database has nothing, the OCR bridge
// is asked, unless every code showing the glyph has its Unicode value from a map. The result is a glyph name per glyph and the database font the program most
// resembles. When the bridge's answers can only name the glyphs asked about, the load
// notes those glyphs instead of asking, and ResolveRecognition asks about them the same
// way once a decoded code needs one of them.

#include "pdfmodel/fonts/PDFFontFile.h"

#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/GlyphDatabase.h"
#include "pdfmodel/fonts/GlyphRecognitionBridge.h"
#include "pdfmodel/fonts/GlyphRenderMemo.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Bounds the matches read from the database for one glyph, and also the candidate list that the
// bridge's answers and the numbered names add to.
constexpr std::size_t kMaxCandidates = 2048;
constexpr std::size_t kMaxFontVotes = 256;
constexpr int kDivisorAnyFont = 8;
constexpr int kDivisorOneFont = 5;

// One possible name for a glyph. A lower score is better. Filters only set `rejected`, so the list
// keeps its order, and that order settles the last tie. Answers of the bridge carry -1 for both
// font and code.
struct Candidate {
    std::string name;
    int fontKey = -1;
    int score = 0;
    int code = -1;
    bool rejected = false;
};

// ParseGNumber: "G" followed by hexadecimal digits (anything after a "." ignored).
bool ParseGNumber(std::string_view name, int* hexValue, int* decimalValue) {
    // Case-sensitive: "G41" gives hex 65 and decimal 41, "G4A" gives hex 74 and decimal -1, and
    // "G41.x" reads like "G41".
    if (name.size() < 2 || name[0] != 'G') return false;
    std::string_view digits = name.substr(1);
    if (auto dot = digits.find('.'); dot != std::string_view::npos) digits = digits.substr(0, dot);
    // Seven hexadecimal digits reach at most 0xFFFFFFF, so neither sum can overflow an int.
    if (digits.empty() || digits.size() > 7) return false;
    int hex = 0, dec = 0;
    bool allDecimal = true;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10, allDecimal = false;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10, allDecimal = false;
        else return false;
        hex = hex * 16 + v;
        if (allDecimal) dec = dec * 10 + v;
    }
    *hexValue = hex;
    *decimalValue = allDecimal ? dec : -1;
    return true;
}

// Filter 0 lets every answer through, 1 only those without a flag, 2 only flagged ones.
bool Admitted(int filter, uint8_t flag) {
    return filter == 0 || (filter == 1 && flag == 0) || (filter == 2 && flag != 0);
}

}  // namespace

// The outputs are written only when the name parses, so callers must initialise them or test the
// result first.
bool ParseGNumberName(std::string_view name, int* hexValue, int* decimalValue) {
    return ParseGNumber(name, hexValue, decimalValue);
}

// Counts one database match for its font. A font matched several times by one glyph gains a vote
// for each match.
void PDFFontFile::AddFontVote(int fontKey, int score) {
    for (FontVote& vote : m_fontVotes) {
        if (vote.fontKey == fontKey) {
            ++vote.votes;
            vote.scoreSum += score;
            vote.zeroScores += score == 0;
            return;
        }
    }
    // Once the table is full, new fonts are ignored, while fonts already listed keep gaining votes
    // above.
    if (m_fontVotes.size() >= kMaxFontVotes) return;
    m_fontVotes.push_back({fontKey, 1, score, score == 0 ? 1 : 0});
}

// Gathers candidates from the database, or failing that from the bridge, then narrows them by the
// program's own glyph name, by codes and by score. Null means no name. The result may point into
// m_lastRecognizedName, which the next call overwrites, so a caller keeping it must copy it first.
// `vote` lets the matches count towards the program's database font.
const char* PDFFontFile::RecognizeGlyphName(fontprogram::FontFace& face, int glyph, int fontKey, bool vote) {
    if (!m_recognitionEnabled) return nullptr;
    std::optional<fontprogram::GlyphBitmap> drawn;
    const fontprogram::GlyphBitmap* bitmap = nullptr;
    // `drawn` is declared outside the branches because `bitmap` may point into it for the rest of
    // the method.
    if (m_renderMemo) {
        bitmap = m_renderMemo->Render(face, glyph, drawn);
    } else if ((drawn = face.RenderMonochrome(glyph))) {
        bitmap = &*drawn;
    }
    if (!bitmap) return nullptr;
    // FreeType may give an empty glyph a blank one-pixel bitmap: only ink counts.
    const bool rendered = bitmap->width > 0 && bitmap->rows > 0 &&
                          std::any_of(bitmap->bits.begin(), bitmap->bits.end(), [](uint8_t b) { return b != 0; });
    if (rendered) ++m_renderedGlyphs;

    std::vector<Candidate> candidates;
    if (rendered) {
        const std::vector<DatabaseMatch>* matches = m_renderMemo ? m_renderMemo->Matches(glyph, fontKey) : nullptr;
        std::vector<DatabaseMatch> found;
        if (!matches) {
            found = MatchInDatabase(*bitmap, glyph, fontKey);
            // When there is no memo, or Keep returns null, the local `found` serves instead; it
            // lives as long as `matches` is used.
            matches = m_renderMemo ? m_renderMemo->Keep(glyph, fontKey, found) : nullptr;
            if (!matches) matches = &found;
        }
        candidates.reserve(matches->size());
        for (const DatabaseMatch& match : *matches) {
            if (vote && glyph != 0) AddFontVote(match.fontKey, match.score);
            // Handicaps this one name by a tenth, so at 100 it becomes 110 and loses to another
            // name at 100. Integer division leaves scores below 10 unchanged. The vote above uses
            // the plain score.
            const int score = match.name == "samekh" ? match.score * 11 / 10 : match.score;
            candidates.push_back({match.name, match.fontKey, score, match.code, false});
        }
    }
    // A glyph without ink that still advances is a blank; one without an advance stays unnamed.
    if (candidates.empty() && !rendered && bitmap->advance > 0) return "space";
    if (candidates.empty() && glyph < kPluginGlyphs && rendered && !IsNamedByMaps(glyph)) {
        GlyphRequest request;
        request.bitmap = bitmap->bits;
        request.width = bitmap->width;
        request.height = bitmap->rows;
        request.bytesPerRow = bitmap->bytesPerRow;
        request.source = GlyphSource::FontProgram;
        request.baselineOffset = bitmap->top;
        GlyphRecognitionResult result;
        // While asks are being deferred this is false, and the glyph goes on as if the bridge had
        // no answer.
        if (AskPlugin(glyph, request, result)) {
            for (const GlyphCandidate& c : result.candidates) {
                const char* name = FindGlyphListName(c.character);
                if (!name || candidates.size() >= kMaxCandidates) continue;
                // Counted before the filter is applied, because the filter itself is later chosen
                // from these totals.
                ++m_pluginCandidates;
                m_pluginFlagged += c.flag != 0;
                // Bridge values are scaled by 1000 to stand on the same lower-is-better scale that
                // the final choice compares.
                if (Admitted(m_pluginFilter, c.flag)) candidates.push_back({name, -1, c.value * 1000, -1, false});
            }
        }
    }

    // The program's own name wins outright if any candidate agrees with it, whatever the scores.
    const char* raw = RawName(glyph);
    if (raw) {
        for (const Candidate& c : candidates)
            if (c.name == raw) return raw;
        auto has = [&](const char* n) {
            return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.name == n; });
        };
        if ((std::strcmp(raw, "I") == 0 && has("l")) || (std::strcmp(raw, "l") == 0 && has("I"))) return nullptr;
    }

    int hex = -1, dec = -1;
    const bool gName = raw && ParseGNumber(raw, &hex, &dec);
    const bool anyFlag = std::any_of(m_numberedNameFlags.begin(), m_numberedNameFlags.end(), [](bool f) { return f; });
    // Each numbering rule already established for the program turns the number in the raw name
    // into a candidate of the known font, with score 0 so that it beats any positive score.
    if (fontKey != -1 && gName) {
        auto addNamed = [&](const char* name, int code) {
            if (name && candidates.size() < kMaxCandidates) candidates.push_back({name, fontKey, 0, code, false});
        };
        if (m_numberedNameFlags[kHexIsDatabaseCode]) addNamed(GetDatabaseGlyphName(fontKey, hex), hex);
        if (m_numberedNameFlags[kDecimalIsDatabaseCode] && dec >= 0) addNamed(GetDatabaseGlyphName(fontKey, dec), dec);
        if (m_numberedNameFlags[kHexIsWinAnsi]) {
            const char* name = GetWinAnsiGlyphName(hex);
            addNamed(name, name ? FindDatabaseGlyphCode(fontKey, name) : -1);
        }
        if (m_numberedNameFlags[kDecimalIsWinAnsi] && dec >= 0) {
            const char* name = GetWinAnsiGlyphName(dec);
            addNamed(name, name ? FindDatabaseGlyphCode(fontKey, name) : -1);
        }
        // A candidate of the known font shuts out those of other fonts and of the bridge. The test
        // comes first so that the step cannot reject everything.
        if (std::any_of(candidates.begin(), candidates.end(),
                        [&](const Candidate& c) { return !c.rejected && c.fontKey == fontKey; }))
            for (Candidate& c : candidates)
                if (c.fontKey != fontKey) c.rejected = true;
    }
    // With no numbering rule established, agreement between codes is used as a hint: for glyph 36,
    // a candidate with database code 36 displaces one with code 68.
    if (!anyFlag) {
        if (std::any_of(candidates.begin(), candidates.end(),
                        [&](const Candidate& c) { return !c.rejected && c.code == glyph; }))
            for (Candidate& c : candidates)
                if (c.code != glyph) c.rejected = true;
        if (gName) {
            // The hexadecimal reading goes first and the decimal one only fills in when it names
            // nothing: "G41" looks for "A" (65), not for "parenright" (41).
            const char* wanted = GetWinAnsiGlyphName(hex);
            if (!wanted && dec >= 0) wanted = GetWinAnsiGlyphName(dec);
            if (wanted) {
                auto match = std::find_if(candidates.begin(), candidates.end(),
                                          [&](const Candidate& c) { return !c.rejected && c.name == wanted; });
                if (match != candidates.end())
                    for (Candidate& c : candidates)
                        if (c.name != wanted) c.rejected = true;
            }
            // Works on what the name test left, so a candidate rejected there cannot come back
            // through its code.
            if (std::any_of(candidates.begin(), candidates.end(),
                            [&](const Candidate& c) { return !c.rejected && c.code == hex; }))
                for (Candidate& c : candidates)
                    if (c.code != hex) c.rejected = true;
        }
    }

    // Stays INT_MAX when nothing is left; the loops below then find no survivor and the method
    // returns null.
    int best = INT_MAX;
    for (const Candidate& c : candidates)
        if (!c.rejected) best = std::min(best, c.score);
    bool anyLatin = false;
    for (Candidate& c : candidates) {
        if (!c.rejected && c.score != best) c.rejected = true;
        if (!c.rejected && IsLatinGlyphName(c.name)) anyLatin = true;
    }
    // Among equal best scores a Latin name is preferred; if several remain, the first in list
    // order is taken.
    if (anyLatin)
        for (Candidate& c : candidates)
            if (!c.rejected && !IsLatinGlyphName(c.name)) c.rejected = true;
    for (const Candidate& c : candidates) {
        if (c.rejected) continue;
        // Names live in the glyph database or the glyph list; keep a stable copy.
        m_lastRecognizedName = c.name;
        return m_lastRecognizedName.c_str();
    }
    return nullptr;
}

// Collects every match of the bitmap, up to the limit. A fontKey of -1 searches all fonts, with a
// different divisor than a search in one font.
std::vector<DatabaseMatch> PDFFontFile::MatchInDatabase(const fontprogram::GlyphBitmap& bitmap, int glyph,
                                                         int fontKey) {
    std::vector<DatabaseMatch> matches;
    int cursor = 0;
    while (cursor != -1 && matches.size() < kMaxCandidates) {
        // Reset on each round, since the call writes its results into these; only `cursor` carries
        // over, and -1 in it ends the search.
        int foundKey = fontKey, code = -1, score = 0;
        const char* name = MatchGlyphBitmap(bitmap.bits.data(), static_cast<int>(bitmap.bits.size()),
                                            static_cast<int>(bitmap.advance), bitmap.left, bitmap.top, bitmap.width,
                                            bitmap.rows, &foundKey, &code, &cursor, &score,
                                            fontKey == -1 ? kDivisorAnyFont : kDivisorOneFont);
        if (!name) break;
        // A match of glyph 0 with ".notdef" says nothing about a character, so it is passed over
        // and the search continues.
        if (glyph == 0 && std::strcmp(name, ".notdef") == 0) continue;
        // Names live in the glyph database, whose pages are given back after the load.
        matches.push_back({name, foundKey, code, score});
    }
    return matches;
}

// With m_deferredAsks set, the glyph is only noted and false returned. RunDeferredRecognition
// needs the pointer to be null, or its questions would be noted again instead of asked.
bool PDFFontFile::AskPlugin(int glyph, const GlyphRequest& request, GlyphRecognitionResult& result) {
    if (!m_deferredAsks) return RecognizeGlyph(request, result);
    m_deferredAsks->push_back(glyph);
    return false;
}

// Finds the database font the program most resembles, or -1. The first pass searches all fonts and
// collects votes; a second pass against the winner tests how numbered glyph names are to be read.
// Leaves m_numberedNameFlags and the bridge counters for BuildRecognizedNames.
int PDFFontFile::DetectDatabaseFont(fontprogram::FontFace& face) {
    if (m_deferred) {
        m_deferred->detectionGlyphs.clear();
        // Kept so that the deferred run can ask under the same filter as this pass.
        m_deferred->detectionFilter = m_pluginFilter;
        m_deferredAsks = &m_deferred->detectionGlyphs;
    }
    m_pluginCandidates = 0;
    m_pluginFlagged = 0;
    m_fontVotes.clear();
    m_renderedGlyphs = 0;
    if (!m_recognitionEnabled) return -1;  // no glyph is read, so none votes
    const int glyphs = std::min(m_glyphCount, kMaxRecognizedGlyphs);
    int counted = 0, hexAgree = 0, decAgree = 0;
    for (int glyph = 0; glyph < glyphs; ++glyph) {
        const char* result = RecognizeGlyphName(face, glyph, -1, true);
        if (glyph == 0 || !result) continue;
        std::string recognized = result;
        const char* raw = RawName(glyph);
        if (!raw) continue;
        // Counts every recognised glyph with a raw name, including names that are not numbered,
        // which therefore lower the share of agreement.
        ++counted;
        int hex = -1, dec = -1;
        if (ParseGNumber(raw, &hex, &dec)) {
            const char* hexName = GetWinAnsiGlyphName(hex);
            const char* decName = dec >= 0 ? GetWinAnsiGlyphName(dec) : nullptr;
            hexAgree += hexName && recognized == hexName;
            decAgree += decName && recognized == decName;
        }
    }
    if (counted > 1) {
        // Three quarters must agree: of 8 counted glyphs, 6 suffice. A flag set here already
        // steers RecognizeGlyphName in the second pass.
        if (hexAgree * 4 >= counted * 3) m_numberedNameFlags[kHexIsWinAnsi] = true;
        if (decAgree * 4 >= counted * 3) m_numberedNameFlags[kDecimalIsWinAnsi] = true;
    }
    const FontVote* winner = nullptr;
    // Most votes win, then the lower score sum, then the font met first.
    for (const FontVote& vote : m_fontVotes)
        if (!winner || vote.votes > winner->votes ||
            (vote.votes == winner->votes && vote.scoreSum < winner->scoreSum))
            winner = &vote;
    // The winner needs at least 3 votes and at least half as many votes as glyphs rendered: with
    // 40 rendered, 19 votes fail and 20 pass.
    if (!winner || winner->votes <= 2 || winner->votes * 2 < m_renderedGlyphs) return -1;
    const int key = winner->fontKey;

    if (!m_rawGlyphNames.Empty()) {
        std::array<int, 4> agree{};
        int checked = 0;
        bool ranOverAll = true;
        for (int glyph = 1; glyph < glyphs; ++glyph) {
            const char* raw = RawName(glyph);
            if (!raw) continue;
            int hex = -1, dec = -1;
            if (!ParseGNumber(raw, &hex, &dec)) {
                // A single raw name of another form voids the whole numbering test, whatever
                // agreed so far.
                ranOverAll = false;
                break;
            }
            const char* result = RecognizeGlyphName(face, glyph, key, false);
            if (!result) continue;
            // Copied before the comparisons, as the returned pointer only lasts until the next
            // recognition.
            std::string recognized = result;
            ++checked;
            auto same = [&](const char* name) { return name && recognized == name; };
            // The four readings are counted independently, so more than one can reach the
            // threshold and be set.
            agree[kHexIsDatabaseCode] += same(GetDatabaseGlyphName(key, hex));
            agree[kDecimalIsDatabaseCode] += dec >= 0 && same(GetDatabaseGlyphName(key, dec));
            agree[kHexIsWinAnsi] += same(GetWinAnsiGlyphName(hex));
            agree[kDecimalIsWinAnsi] += dec >= 0 && same(GetWinAnsiGlyphName(dec));
        }
        if (ranOverAll && checked > 1)
            for (int flag = 0; flag < 4; ++flag)
                if (agree[flag] * 4 >= checked * 3) m_numberedNameFlags[flag] = true;
    }
    return key;
}

// Names the glyphs against m_knownFontIndex, after DetectDatabaseFont has filled the counters that
// the filter is derived from.
void PDFFontFile::BuildRecognizedNames(fontprogram::FontFace& face) {
    // With 10 answers, 6 flagged ones select the flagged (2) and 5 select the unflagged (1); three
    // answers or fewer are too few to filter by (0).
    m_pluginFilter = m_pluginCandidates > 3 ? (m_pluginFlagged * 2 > m_pluginCandidates ? 2 : 1) : 0;
    if (!m_recognitionEnabled) return;
    if (m_deferred) {
        m_deferred->namedGlyphs.clear();
        // Font key and counts are saved before the naming loop starts, since the deferred run must
        // continue from this state.
        m_deferred->namingFontKey = m_knownFontIndex;
        m_deferred->namingCandidates = m_pluginCandidates;
        m_deferred->namingFlagged = m_pluginFlagged;
        m_deferredAsks = &m_deferred->namedGlyphs;
    }
    const int glyphs = std::min(m_glyphCount, kMaxRecognizedGlyphs);
    GlyphNameTable names;
    names.Assign(static_cast<std::size_t>(m_glyphCount));
    bool any = false;
    for (int glyph = 0; glyph < glyphs; ++glyph) {
        if (const char* name = RecognizeGlyphName(face, glyph, m_knownFontIndex, false)) {
            names.Set(glyph, name);
            any = true;
        }
    }
    // The old table is replaced only when at least one glyph got a name.
    if (any) m_recognizedNames = std::move(names);
}

// Deferring needs the bytes in m_data, which are opened again later. It is also refused if a glyph
// the bridge could be asked about has a raw name: its answer would enter the numbering tests,
// whose flags affect other glyphs too.
bool PDFFontFile::CanDeferRecognition() const {
    if (m_faceIndex >= 0 || !m_recognizer || m_data.empty()) return false;
    const int asked = std::min(m_glyphCount, kPluginGlyphs);
    for (int glyph = 0; glyph < asked && glyph < static_cast<int>(m_rawGlyphNames.Size()); ++glyph)
        if (m_rawGlyphNames.Has(glyph)) return false;
    return true;
}

bool PDFFontFile::HasPendingRecognition() const { return m_deferred && !m_deferred->resolved.load(); }

// Does not look at whether the names were resolved since, so NoteAwaitedCodes checks
// HasPendingRecognition first. Glyphs out of range await nothing.
bool PDFFontFile::AwaitsRecognition(int glyph) const {
    return m_deferred && glyph >= 0 && glyph < static_cast<int>(m_deferred->awaiting.size()) &&
           m_deferred->awaiting[static_cast<std::size_t>(glyph)];
}

// Several readings may share one program, so the names are filled in exactly once, and a caller
// arriving meanwhile waits until they are there.
void PDFFontFile::ResolveRecognition() const {
    if (!m_deferred) return;
    // Programs are created non-const by their collection; the names filled in here are
    // what the load would have filled in, so the program reads the same to everyone.
    std::call_once(m_deferred->once, [this] {
        const_cast<PDFFontFile*>(this)->RunDeferredRecognition();
        // Set after the run, so a program no longer pending has its names in place. It is set even
        // if the run gave up early.
        m_deferred->resolved = true;
    });
}

void PDFFontFile::RunDeferredRecognition() {
    DeferredRecognition& deferred = *m_deferred;
    try {
        // Declared before the face so that it is destroyed after it.
        fontprogram::FontLibrary library;
        fontprogram::FontFace face = fontprogram::FontFace::OpenMemory(library, m_data, 0);
        if (!CanRecognize(face)) return;
        // The detection's answers weigh only in the filter the names are built with: the
        // counts are those the load would have had when it built the names.
        m_pluginCandidates = deferred.namingCandidates;
        m_pluginFlagged = deferred.namingFlagged;
        m_pluginFilter = deferred.detectionFilter;
        // The returned names are dropped; these questions are repeated for the counters they
        // raise.
        for (const int glyph : deferred.detectionGlyphs) RecognizeGlyphName(face, glyph, -1, true);
        // Must stay the same rule as in BuildRecognizedNames. Saved counts of 2 answers, none
        // flagged, plus 3 flagged ones make 3 of 5, which selects filter 2.
        m_pluginFilter = m_pluginCandidates > 3 ? (m_pluginFlagged * 2 > m_pluginCandidates ? 2 : 1) : 0;
        for (const int glyph : deferred.namedGlyphs) {
            const char* name = RecognizeGlyphName(face, glyph, deferred.namingFontKey, false);
            if (!name) continue;
            // The load leaves the table empty when it named nothing, so it is sized before the
            // first name goes in.
            if (m_recognizedNames.Empty()) m_recognizedNames.Assign(static_cast<std::size_t>(m_glyphCount));
            m_recognizedNames.Set(static_cast<std::size_t>(glyph), name);
        }
    } catch (const fontprogram::FontProgramError&) {
    } catch (const std::bad_alloc&) {
    }
    // Also reached after a caught error, so names found before it remain and the answers so far
    // are still saved.
    SaveAnswers();
    ReleaseGlyphDatabasePages();
}
