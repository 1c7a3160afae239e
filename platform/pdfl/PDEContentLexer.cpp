/*
 * Splits a content stream into tokens in one forward pass, with a single read position that all
 * methods share. Next skips white space and comments, looks at one byte (two for "<<") and hands
 * over to a reader that leaves the position just behind its token. Dictionaries are not taken
 * apart but returned as raw text for a real object parser. Damaged input gives a Bad token or a
 * shortened value and reading goes on behind it. After the operator ID the caller must call
 * ReadInlineImageData before Next, since image bytes are not tokens.
 */
#include "platform/pdfl/internal/ContentLexer.h"

namespace pdfl::detail {

namespace {

// Returns -1 for a byte that is no hex digit, so callers test the sign before they combine two
// digits.
int HexValue(unsigned char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bounds strings and names so a hostile stream cannot make one token huge.
constexpr size_t kMaxTokenBytes = size_t(16) << 20;
// Nesting of parentheses in literal strings and of << >> while skipping a dictionary.
constexpr int kMaxNesting = 64;

}  // namespace

void ContentLexer::SkipWhiteAndComments() noexcept
{
    const size_t n = m_data.size();
    while (m_pos < n) {
        const auto c = static_cast<unsigned char>(m_data[m_pos]);
        if (IsWhite(c)) {
            ++m_pos;
        } else if (c == '%') {
            while (m_pos < n && m_data[m_pos] != '\n' && m_data[m_pos] != '\r') ++m_pos;
        } else {
            break;
        }
    }
}

// The caller passes the same token again and again: a reader sets only the fields of its own kind,
// so kind must be checked before text or number is used. At the end of the data each further call
// gives End again.
void ContentLexer::Next(Token& tok)
{
    SkipWhiteAndComments();
    const size_t n = m_data.size();
    if (m_pos >= n) {
        tok.kind = TokenKind::End;
        tok.raw = {};
        return;
    }
    const size_t start = m_pos;
    const auto c = static_cast<unsigned char>(m_data[m_pos]);
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        ReadNumber(tok);
    } else if (c == '/') {
        ReadName(tok);
    } else if (c == '(') {
        ReadLiteralString(tok);
    } else if (c == '<') {
        if (m_pos + 1 < n && m_data[m_pos + 1] == '<') {
            SkipDict(tok);
        } else {
            ReadHexString(tok);
        }
    } else if (c == '[') {
        ++m_pos;
        tok.kind = TokenKind::ArrayOpen;
    } else if (c == ']') {
        ++m_pos;
        tok.kind = TokenKind::ArrayClose;
    } else if (c == '>') {
        // A stray ">>" is taken as one token, a lone ">" as one byte. Both come out as DictClose,
        // because SkipDict has already consumed the closing pair of a well-formed dictionary.
        m_pos += (m_pos + 1 < n && m_data[m_pos + 1] == '>') ? 2 : 1;
        tok.kind = TokenKind::DictClose;
    } else if (c == ')' || c == '{' || c == '}') {
        // Consuming the byte is what keeps the caller's loop moving; a Bad token that left the
        // position alone would be returned for ever.
        ++m_pos;
        tok.kind = TokenKind::Bad;
    } else {
        while (m_pos < n) {
            const auto d = static_cast<unsigned char>(m_data[m_pos]);
            if (IsWhite(d) || IsDelimiter(d)) break;
            ++m_pos;
        }
        tok.kind = TokenKind::Operator;
        tok.text.assign(m_data.data() + start, m_pos - start);
    }
    // SkipDict has set raw itself for a dictionary. For the other kinds raw is the exact source
    // text, such as "/A#42" for a name whose text is "AB".
    if (tok.kind != TokenKind::DictOpen) tok.raw = m_data.substr(start, m_pos - start);
}

// Accepts forms like "-.5" (no integer digits, fraction 0.5, result -0.5) and "4." (4). Digits are
// summed in double, so a very long run loses precision instead of wrapping round as an integer
// would.
void ContentLexer::ReadNumber(Token& tok)
{
    const size_t n = m_data.size();
    bool negative = false;
    // Several signs in a row ("--5") occur in the wild; the last one counts.
    while (m_pos < n && (m_data[m_pos] == '-' || m_data[m_pos] == '+')) {
        negative = m_data[m_pos] == '-';
        ++m_pos;
    }
    double intPart = 0;
    bool digits = false;
    while (m_pos < n && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
        intPart = intPart * 10 + (m_data[m_pos] - '0');
        ++m_pos;
        digits = true;
    }
    double frac = 0;
    if (m_pos < n && m_data[m_pos] == '.') {
        ++m_pos;
        double scale = 0.1;
        while (m_pos < n && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
            frac += (m_data[m_pos] - '0') * scale;
            scale *= 0.1;
            ++m_pos;
            digits = true;
        }
    }
    // Junk glued to a number ("12.5.3", "1e5") ends the number where it stops making sense;
    // the rest is skipped as part of the token.
    while (m_pos < n) {
        const auto d = static_cast<unsigned char>(m_data[m_pos]);
        if (IsWhite(d) || IsDelimiter(d)) break;
        ++m_pos;
    }
    // A token such as "-" or "." has no digit at all. It was consumed above, so it is reported
    // once as Bad and not read again.
    if (!digits) {
        tok.kind = TokenKind::Bad;
        return;
    }
    tok.kind = TokenKind::Number;
    tok.number = negative ? -(intPart + frac) : intPart + frac;
}

void ContentLexer::ReadName(Token& tok)
{
    const size_t n = m_data.size();
    ++m_pos;  // '/'
    tok.kind = TokenKind::Name;
    tok.text.clear();
    while (m_pos < n) {
        const auto d = static_cast<unsigned char>(m_data[m_pos]);
        if (IsWhite(d) || IsDelimiter(d)) break;
        // "#" and two hex digits stand for one byte: "#42" gives 4 * 16 + 2 = 66, "B". A "#"
        // without two valid digits behind it falls through and stays in the name as written.
        if (d == '#' && m_pos + 2 < n) {
            const int hi = HexValue(static_cast<unsigned char>(m_data[m_pos + 1]));
            const int lo = HexValue(static_cast<unsigned char>(m_data[m_pos + 2]));
            if (hi >= 0 && lo >= 0) {
                tok.text += static_cast<char>(hi * 16 + lo);
                m_pos += 3;
                continue;
            }
        }
        if (tok.text.size() < kMaxTokenBytes) tok.text += static_cast<char>(d);
        ++m_pos;
    }
}

// Leaves the bytes between the outer parentheses in text, with escapes resolved. Inner balanced
// parentheses belong to the string. A string that is never closed runs to the end of the data and
// keeps what was collected.
void ContentLexer::ReadLiteralString(Token& tok)
{
    const size_t n = m_data.size();
    ++m_pos;  // '('
    tok.kind = TokenKind::String;
    tok.text.clear();
    int depth = 1;
    while (m_pos < n) {
        char c = m_data[m_pos++];
        if (c == '(') {
            if (depth < kMaxNesting) ++depth;
        } else if (c == ')') {
            // Returning here, before the append below, keeps the outermost ")" out of the text,
            // while inner ones reach the append.
            if (--depth == 0) return;
        } else if (c == '\\') {
            if (m_pos >= n) break;
            c = m_data[m_pos++];
            switch (c) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case '\r':
                if (m_pos < n && m_data[m_pos] == '\n') ++m_pos;
                // A backslash before a line end joins the lines: continue skips the append, so
                // neither byte gets into the string. CR LF counts as one line end.
                continue;
            case '\n': continue;
            default:
                // Up to three octal digits form one byte: "\1013" reads 1, 0, 1 as 65 ("A") and
                // leaves "3" as an ordinary character. Values above 255 keep their low eight bits.
                // Any other escaped character stands for itself, so "\(" adds a parenthesis
                // without changing the depth.
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int i = 0; i < 2 && m_pos < n && m_data[m_pos] >= '0' && m_data[m_pos] <= '7'; ++i) {
                        v = v * 8 + (m_data[m_pos++] - '0');
                    }
                    c = static_cast<char>(v & 0xFF);
                }
                break;
            }
        }
        if (tok.text.size() < kMaxTokenBytes) tok.text += c;
    }
}

void ContentLexer::ReadHexString(Token& tok)
{
    const size_t n = m_data.size();
    ++m_pos;  // '<'
    tok.kind = TokenKind::String;
    tok.text.clear();
    // Holds the first digit of a pair, or -1 between pairs. Bytes that are no hex digits are
    // passed over, so white space may split a pair.
    int pending = -1;
    while (m_pos < n) {
        const auto c = static_cast<unsigned char>(m_data[m_pos++]);
        if (c == '>') break;
        const int v = HexValue(c);
        if (v < 0) continue;
        if (pending < 0) {
            pending = v;
        } else {
            if (tok.text.size() < kMaxTokenBytes) tok.text += static_cast<char>(pending * 16 + v);
            pending = -1;
        }
    }
    // An odd last digit is completed with 0: "<4A5>" gives the bytes 4A and 50.
    if (pending >= 0) tok.text += static_cast<char>(pending * 16);
}

// Finds the ">>" that matches the opening "<<" and returns everything in between as raw text.
// Strings, hex strings and comments are stepped over as units, because a ">>" inside them closes
// nothing: in "<</A (>>)>>" only the last pair ends the dictionary.
void ContentLexer::SkipDict(Token& tok)
{
    const size_t n = m_data.size();
    const size_t start = m_pos;
    m_pos += 2;
    int depth = 1;
    while (m_pos < n && depth > 0) {
        const char c = m_data[m_pos];
        if (c == '(') {
            Token scratch;
            // Only the move of the position matters here; the string's text is thrown away.
            ReadLiteralString(scratch);
        } else if (c == '<' && m_pos + 1 < n && m_data[m_pos + 1] == '<') {
            if (++depth > kMaxNesting) break;
            m_pos += 2;
        } else if (c == '<') {
            // A hex string: its closing '>' must not pair with a following '>'.
            while (m_pos < n && m_data[m_pos] != '>') ++m_pos;
            if (m_pos < n) ++m_pos;
        } else if (c == '>' && m_pos + 1 < n && m_data[m_pos + 1] == '>') {
            --depth;
            m_pos += 2;
        } else if (c == '%') {
            while (m_pos < n && m_data[m_pos] != '\n' && m_data[m_pos] != '\r') ++m_pos;
        } else {
            ++m_pos;
        }
    }
    tok.kind = depth == 0 ? TokenKind::DictOpen : TokenKind::Bad;
    tok.raw = m_data.substr(start, m_pos - start);
}

// Returns the bytes between ID and EI and leaves the position behind EI. An expectedLength of 0
// means the length is not known. Without any EI the rest of the data is returned and the stream
// ends there.
std::string_view ContentLexer::ReadInlineImageData(size_t expectedLength)
{
    const size_t n = m_data.size();
    // One white-space byte follows ID.
    if (m_pos < n && IsWhite(static_cast<unsigned char>(m_data[m_pos]))) ++m_pos;
    const size_t start = m_pos;
    // Tests only from p onwards. That white space stands before p is checked by the scan below and
    // not here.
    auto endsAt = [&](size_t p) {
        // "EI" preceded by white space (or at the data's start) and followed by white
        // space or the end.
        if (p + 2 > n || m_data[p] != 'E' || m_data[p + 1] != 'I') return false;
        if (p + 2 < n && !IsWhite(static_cast<unsigned char>(m_data[p + 2])) &&
            !IsDelimiter(static_cast<unsigned char>(m_data[p + 2]))) {
            return false;
        }
        return true;
    };
    // The known length is believed only if EI really follows it. For "ID ABCD EI" and length 4 the
    // data starts at "A", the byte behind "D" is skipped as white space and EI is found. This also
    // keeps a last sample that happens to look like white space. Comparing with n - start avoids
    // overflow of start + expectedLength.
    if (expectedLength > 0 && expectedLength <= n - start) {
        size_t p = start + expectedLength;
        while (p < n && IsWhite(static_cast<unsigned char>(m_data[p]))) ++p;
        if (endsAt(p)) {
            m_pos = p + 2;
            return m_data.substr(start, expectedLength);
        }
    }
    for (size_t p = start; p + 1 < n; ++p) {
        if ((p == start || IsWhite(static_cast<unsigned char>(m_data[p - 1]))) && endsAt(p)) {
            size_t end = p;
            // Just one white-space byte is taken off as the separator before EI; further ones stay
            // in the data.
            if (end > start && IsWhite(static_cast<unsigned char>(m_data[end - 1]))) --end;
            m_pos = p + 2;
            return m_data.substr(start, end - start);
        }
    }
    m_pos = n;
    return m_data.substr(start);
}

}  // namespace pdfl::detail
