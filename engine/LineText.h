#pragma once

// A line's letters on their way to the writer (used by the page emitter). Most runs are
// one glyph each, and a writer that joins texts (MSWordWriter::JoinsTexts) gets the
// letters of one format in one WriteLetters: the format is handed over with the first
// text written under it, and Flush must come before anything else the line hands the
// writer (anchored objects, the paragraph's end). Other writers get every call as it
// comes.
//
// A format record is some 260 bytes and a line sets one per glyph, nearly always the one
// it set before: a caller that builds its formats from a few records can name each with a
// key, and a format given under the key of the one held is known equal without comparing
// the records. A key names one record content for the life of the LineText; kNoKey names
// none (the record is compared). The calls the writer receives do not depend on the keys.

#include "writers/MSWordRecords.h"

#include <cstdint>
#include <string>
#include <string_view>

class MSWordWriter;

class LineText {
public:
    using FormatKey = std::uint64_t;
    static constexpr FormatKey kNoKey = 0;

    explicit LineText(MSWordWriter& writer);

    void SetCharFormat(const MSWordCharFormat& format, FormatKey key = kNoKey);
    void WriteText(std::u16string_view text);
    void Flush();
    // Hands the format held to the writer though no text follows it: a line of empty runs
    // (an empty form field) gives its paragraph mark the field's font, size and colour.
    void KeepFormat();

private:
    void HandFormat();

    MSWordWriter& m_writer;
    const bool m_joins;
    MSWordCharFormat m_format;
    FormatKey m_key = kNoKey;  // the key m_format was last given or found equal under
    bool m_haveFormat = false;
    bool m_formatHanded = false;
    std::u16string m_text;
};
