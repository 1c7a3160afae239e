/*
 * Tracks the character format of running text and decides when inline markup has to be closed and
 * opened again. SetCharFormat only records the format; the next Text call asks the dialect for the
 * opening markup and keeps the matching closing markup until the format changes or the caller
 * takes it. Texts in an unchanged format thus share one pair of tags. In plain-text mode formats
 * are ignored and texts pass through without markup.
 */
#include "writers/epub/InlineMarkup.h"

#include "writers/epub/XmlText.h"

#include <utility>

void InlineMarkup::Reset(bool plainText)
{
    *this = InlineMarkup{};
    // Set after the assignment, which would otherwise wipe it.
    m_plainText = plainText;
}

bool InlineMarkup::Differs(const MSWordCharFormat& format) const
{
    const auto& current = m_format;
    // Compares with m_link because the stored format's own hyperlink pointer is always cleared.
    // The first half catches a link that appears or goes, so m_link is dereferenced only when both
    // sides have one.
    const bool linkChanged = (format.hyperlink == nullptr) != !m_link.has_value() ||
                             (format.hyperlink && *m_link != format.hyperlink);
    // Equal name arrays are equal names; other arrays may still hold one name (bytes past
    // the terminator are not part of it).
    const bool sameFace = format.faceName == current.faceName || format.FaceName() == current.FaceName();
    return format.size != current.size || !sameFace || format.family != current.family ||
           format.bold != current.bold || format.italic != current.italic || format.underline != current.underline ||
           format.strike != current.strike || format.smallCaps != current.smallCaps ||
           format.allCaps != current.allCaps || format.subscript != current.subscript ||
           format.superscript != current.superscript || format.color != current.color || linkChanged;
}

void InlineMarkup::SetCharFormat(const MSWordCharFormat& format)
{
    if (m_plainText)
        return;
    // The flag is sticky: going from A to B and back to A before any text still closes and reopens
    // the markup. Differs has to run before m_format is overwritten.
    m_formatChanged = m_formatChanged || Differs(format);
    m_format = format;
    if (format.hyperlink)
        m_link = format.hyperlink;
    else
        m_link.reset();
    m_format.hyperlink = nullptr;  // the caller's text may go; m_link holds the copy
}

void InlineMarkup::NoteAndCase(std::string& escaped)
{
    // The period is noted in plain-text mode too, hence before the return below.
    if (!escaped.empty() && escaped.back() == '.')
        m_endedWithPeriod = true;
    if (m_plainText)
        return;
    // Every text of the format is cased, not only the one that opens its markup.
    if (m_format.allCaps)
        xmltext::ChangeCase(escaped, true);
    if (m_format.smallCaps)
        xmltext::ChangeCase(escaped, false);
}

InlineMarkup::Piece InlineMarkup::Text(std::string escaped, const Dialect& dialect)
{
    NoteAndCase(escaped);
    Piece piece;
    if (m_plainText) {
        piece.text = std::move(escaped);
        return piece;
    }
    // Markup opens at the start, after the closing markup was taken or dropped, and on a format
    // change. Only a change hands old closing markup back in piece.close, which belongs before
    // piece.text.
    if (m_pendingClose.empty() || m_formatChanged) {
        if (m_formatChanged)
            piece.close = std::exchange(m_pendingClose, {});
        std::string closing;
        piece.text = dialect(m_format, m_link ? m_link->c_str() : nullptr, closing);
        m_pendingOpen = piece.text;
        m_pendingClose = std::move(closing);
        m_formatChanged = false;
    }
    // A widened blank: its extra spacing as no-break spaces.
    if (m_format.spacing > 0 && m_format.spaceWidth > 0 && escaped == " ") {
        int count = m_format.spacing / m_format.spaceWidth;
        if (m_format.spacing % m_format.spaceWidth < m_format.spaceWidth / 2)
            --count;
        for (int i = 0; i < count; ++i)
            piece.text += "&nbsp;";
    }
    piece.text += escaped;
    return piece;
}

// Hands the closing markup over once; the next Text then opens its markup anew.
std::string InlineMarkup::TakePendingClose() { return std::exchange(m_pendingClose, {}); }

// Drops the closing markup without returning it, so a caller that needs it must call
// TakePendingClose first.
void InlineMarkup::EndParagraph()
{
    m_pendingClose.clear();
    m_pendingOpen.clear();
}
