#include "engine/LineText.h"

#include "writers/MSWordWriter.h"

namespace {

// format == held, with the fields that tell a line's formats apart compared first: the
// record's arrays (face name, panose, signature) cost a library comparison each, and a
// new run format mostly differs in its spacing or baseline only.
bool SameFormat(const MSWordCharFormat& format, const MSWordCharFormat& held)
{
    return format.spacing == held.spacing && format.baselineShift == held.baselineShift &&
           format.horizontalScale == held.horizontalScale && format.size == held.size &&
           format.color == held.color && format.hyperlink == held.hyperlink && format == held;
}

}  // namespace

LineText::LineText(MSWordWriter& writer) : m_writer(writer), m_joins(writer.JoinsTexts()) {}

void LineText::SetCharFormat(const MSWordCharFormat& format, FormatKey key)
{
    if (!m_joins) {
        m_writer.SetCharFormat(format);
        return;
    }
    if (m_haveFormat && key != kNoKey && key == m_key)
        return;
    if (m_haveFormat && SameFormat(format, m_format)) {
        if (key != kNoKey)
            m_key = key;  // the held record is this key's content too
        return;
    }
    Flush();
    m_format = format;
    m_key = key;
    m_haveFormat = true;
    m_formatHanded = false;
}

void LineText::WriteText(std::u16string_view text)
{
    if (!m_joins) {
        m_writer.WriteText(text);
        return;
    }
    m_text += text;
}

void LineText::Flush()
{
    if (m_text.empty())
        return;
    HandFormat();
    m_writer.WriteLetters(m_text);
    m_text.clear();
}

void LineText::KeepFormat()
{
    Flush();
    HandFormat();
}

void LineText::HandFormat()
{
    if (m_formatHanded || !m_haveFormat)
        return;
    m_writer.SetCharFormat(m_format);
    m_formatHanded = true;
}
