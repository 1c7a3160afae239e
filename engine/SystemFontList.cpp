/*
 * Walks the PDF library's system fonts with a callback that returns true to go on and false to
 * stop. One walk fills the list of records, giving each font a logical font and then looking that
 * up in the catalogue; its result is built once and handed out as a shared pointer. The other walk
 * does not use the list: it compares each font's own platform data with a request and stops at the
 * first match, which it turns into a font of the document.
 */
#include "engine/SystemFontList.h"

#include "engine/InstalledFontCatalogue.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/pdfl/PDEFontWrite.h"
#include "platform/pdfl/PdflError.h"

#include <cstdlib>
#include <mutex>

namespace {

// Creation flags: embedded as a subset with glyph-number codes and a ToUnicode map; a
// font whose licence forbids embedding is only referenced.
constexpr std::uint32_t kSysFontEmbedFlags = 0x4B;
constexpr std::uint32_t kSysFontReferenceFlags = 0x0C;
// A logical font's face name holds at most this many characters.
constexpr std::size_t kFaceNameLength = 31;

std::u16string FoldedFaceName(std::u16string_view name)
{
    std::u16string folded(name.substr(0, std::min(name.size(), kFaceNameLength)));
    // Only the letters A to Z are folded, so accented capitals still differ from their small
    // letters. Names that differ only after the 31st character compare as equal.
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return folded;
}

} // namespace

SystemFontList EnumerateSystemFontList(const CFontEnumerator& catalogue)
{
    SystemFontList list;
    pdfl::PDEnumSysFonts([&](const pdfl::PDSysFont& font) {
        SystemFontRecord record;
        try {
            pdfl::PDSysFontGetAttrs(font, record.attributes);
        } catch (const pdfl::PdflError& error) {
            Log("[fonts] a system font is passed over: %s", error.what());
            return true;
        }
        std::shared_ptr<const pdfl::PDSysFontPlatformData> platform = pdfl::PDSysFontAcquirePlatformData(font);
        if (record.attributes.fileRequirement == 0) {
            if (!platform)
                return true;
            record.logicalFont = *platform;
        } else if (platform) {
            record.logicalFont = *platform;
        } else {
            // A font usable only through its file still needs a name, weight and slant for the
            // match below, so they are taken from its attributes.
            record.logicalFont.faceName = Utf8ToUtf16(pdfl::ASAtomGetString(record.attributes.name));
            record.logicalFont.weight = record.attributes.weight;
            record.logicalFont.italic = record.attributes.italic;
        }
        pdfl::PDSysFontReleasePlatformData(platform);
        const std::optional<WINDOWS_FONT> face =
            catalogue.MatchFont(Utf16ToUtf8(record.logicalFont.faceName), record.logicalFont.weight, 0,
                                record.logicalFont.italic, MatchFontOptions{});
        // An unmatched font is still listed, with found left false.
        if (face) {
            record.match = *face;
            record.found = true;
        }
        list.push_back(std::move(record));
        return true;
    });
    return list;
}

std::shared_ptr<const SystemFontList> ProcessSystemFonts()
{
    static std::once_flag once;
    static std::shared_ptr<const SystemFontList> list;
    // Callers that arrive during the first read wait for it. If the read throws, the flag stays
    // unset and the next call reads again.
    std::call_once(once, [] {
        list = std::make_shared<const SystemFontList>(EnumerateSystemFontList(InstalledFontCatalogue()));
    });
    return list;
}

pdfl::PDEFont CreateFontFromSysFont(const pdfl::PDDoc& doc, const LogicalFontRequest& wanted)
{
    const std::u16string wantedName = FoldedFaceName(wanted.faceName);
    pdfl::PDEFont made;
    pdfl::PDEnumSysFonts([&](const pdfl::PDSysFont& font) {
        pdfl::PDSysFontAttrs attributes;
        try {
            pdfl::PDSysFontGetAttrs(font, attributes);
        } catch (const pdfl::PdflError&) {
            return true;
        }
        if (attributes.fileRequirement != 0)
            return true;
        std::shared_ptr<const pdfl::PDSysFontPlatformData> platform = pdfl::PDSysFontAcquirePlatformData(font);
        // A wanted weight of 400 accepts 300 to 500.
        if (!platform || FoldedFaceName(platform->faceName) != wantedName ||
            (wanted.weight != 0 && std::abs(platform->weight - wanted.weight) > 100) ||
            platform->italic != wanted.italic)
            return true;
        constexpr std::uint32_t kEmbeddable = pdfl::kPDSysFontEmbeddable | pdfl::kPDSysFontSubsettable;
        // Embedding needs both bits; a font with only one of them is referenced.
        const std::uint32_t flags =
            (attributes.flags & kEmbeddable) == kEmbeddable ? kSysFontEmbedFlags : kSysFontReferenceFlags;
        try {
            made = pdfl::PDEFontCreateFromSysFont(doc, font, flags);
        } catch (const pdfl::PdflError& error) {
            Log("[fonts] the system font %s could not be made into a font: %s", attributes.postScriptName.c_str(),
                error.what());
            // A failed creation also ends the walk, so no later matching font is tried.
            made = nullptr;
        }
        return false;
    });
    return made;
}
