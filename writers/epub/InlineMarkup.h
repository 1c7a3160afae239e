#pragma once

// The inline markup of the e-book writers (EPUB and MOBI): the character format of the
// texts becomes opening markup before a text and closing markup after the last text of
// that format, shared by consecutive texts of one format and closed at the next change
// or at the paragraph's end. Each writer supplies its own dialect (class spans for
// EPUB, elements and a font for MOBI); everything else (which changes count, the
// casing, the widened blanks, and whether a paragraph cut by a page break continues)
// is decided here once for both.

#include "writers/MSWordRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class InlineMarkup {
public:
    // Opening markup of a format (its link target given apart, null = none); fills the
    // matching closing markup.
    using Dialect = std::function<std::string(const MSWordCharFormat& format, const char* link, std::string& closing)>;

    // One text as it goes into the book.
    struct Piece {
        std::string close;  // closing markup of the earlier format, written first; may be empty
        std::string text;   // opening markup when the format changed, then the text
    };

    // Forgets everything; plain text writes no markup at all.
    void Reset(bool plainText);

    // Sticky: a change stays noted until a text applies it, so a repeated call cannot
    // hide it. Face, family, size, colour, emphasis, casing, position and link count.
    void SetCharFormat(const MSWordCharFormat& format);

    // The markup for one escaped text, in the current format.
    Piece Text(std::string escaped, const Dialect& dialect);
    // True when the next text adds only itself: no markup is opened or closed before it
    // (plain text, or the current format's markup is open and unchanged). Its piece is
    // then the text alone (cased), but a blank that the format widens (WidensBlanks) and
    // a text ending in a full stop, which is noted for the page break.
    [[nodiscard]] bool ExtendsOpenText() const
    {
        return m_plainText || (!m_formatChanged && !m_pendingClose.empty());
    }
    // The piece of a text when ExtendsOpenText holds and the text is no blank the format
    // widens: the text alone, cased in place, as Text would give it without its markup work.
    void ExtendOpenText(std::string& escaped) { NoteAndCase(escaped); }
    // A text that escapes to one blank gets the format's extra spacing as no-break spaces.
    [[nodiscard]] bool WidensBlanks() const
    {
        return !m_plainText && m_format.spacing > 0 && m_format.spaceWidth > 0;
    }

    // Closing markup still open (empty after TakePendingClose or before any text).
    [[nodiscard]] const std::string& PendingClose() const { return m_pendingClose; }
    [[nodiscard]] const std::string& PendingOpen() const { return m_pendingOpen; }
    std::string TakePendingClose();
    // At a paragraph's end: its markup is closed, the next text opens afresh.
    void EndParagraph();

    [[nodiscard]] bool FormatChanged() const { return m_formatChanged; }
    // The markup still open is closed before the next text and opened again after
    // whatever the writer puts between (a page anchor, which links may not enclose).
    void CloseBeforeNextText()
    {
        if (!m_pendingClose.empty())
            m_formatChanged = true;
    }
    [[nodiscard]] const MSWordCharFormat& Format() const { return m_format; }

    // Joining across page breaks. A new page is begun; at its first text, a paragraph
    // the break cut continues when the format did not change and the text before the
    // break did not end a sentence.
    void BeginPage() { m_firstTextOfPage = true; }
    [[nodiscard]] bool IsFirstTextOfPage() const { return m_firstTextOfPage; }
    [[nodiscard]] bool ContinuesAcrossPageBreak() const { return !m_formatChanged && !m_endedWithPeriod; }
    // Called once the first text of a page has been placed.
    void PageTextStarted()
    {
        m_firstTextOfPage = false;
        m_endedWithPeriod = false;
    }

private:
    [[nodiscard]] bool Differs(const MSWordCharFormat& format) const;
    // What every text gets: a final full stop is noted for the page break, and the
    // format's casing is applied (not to plain text).
    void NoteAndCase(std::string& escaped);

    bool m_plainText = false;
    MSWordCharFormat m_format;  // hyperlink always null: see m_link
    std::optional<std::string> m_link;
    bool m_formatChanged = false;
    std::string m_pendingOpen;
    std::string m_pendingClose;
    bool m_firstTextOfPage = false;
    bool m_endedWithPeriod = false;
};
