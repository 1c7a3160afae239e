#pragma once

// Tokenizer for content streams: numbers, names, strings, arrays, dictionaries and
// operators, without allocating for the common tokens. Only platform/pdfl sources use it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdfl::detail {

enum class TokenKind : uint8_t {
    End,
    Number,
    Name,        // text = decoded name without '/'
    String,      // text = decoded bytes
    Operator,    // text = operator keyword (also true / false / null)
    ArrayOpen,
    ArrayClose,
    DictOpen,    // the lexer skips to the matching '>>'; raw = the whole dictionary text
    DictClose,   // a stray '>>'
    Bad,         // a byte that starts no token (skipped)
};

struct Token {
    TokenKind kind = TokenKind::End;
    double number = 0;
    std::string text;      // reused between tokens
    std::string_view raw;  // the token's bytes in the input (DictOpen: the whole dictionary)
};

class ContentLexer {
public:
    explicit ContentLexer(std::string_view data) noexcept : m_data(data) {}

    // Reads the next token into tok (its buffers are reused).
    void Next(Token& tok);

    size_t Position() const noexcept { return m_pos; }
    void Seek(size_t pos) noexcept { m_pos = pos < m_data.size() ? pos : m_data.size(); }
    std::string_view Data() const noexcept { return m_data; }

    // After an inline image's "ID": the image data up to the "EI" that ends it, and the
    // position after EI. expectedLength (when known, unfiltered data) is tried first.
    std::string_view ReadInlineImageData(size_t expectedLength);

    static bool IsWhite(unsigned char c) noexcept
    {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
    }
    static bool IsDelimiter(unsigned char c) noexcept
    {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
               c == '}' || c == '/' || c == '%';
    }

private:
    void SkipWhiteAndComments() noexcept;
    void ReadNumber(Token& tok);
    void ReadName(Token& tok);
    void ReadLiteralString(Token& tok);
    void ReadHexString(Token& tok);
    void SkipDict(Token& tok);

    std::string_view m_data;
    size_t m_pos = 0;
};

}  // namespace pdfl::detail
