#pragma once

// Letters and their case, for the scripts whose text is broken and joined again at line
// ends: Latin (Basic, Latin-1, Extended-A and -B), Greek and Cyrillic.

namespace lettercase {

[[nodiscard]] bool IsLowerCaseLetter(char16_t c) noexcept;
[[nodiscard]] bool IsLetter(char16_t c) noexcept;
// A letter as above or an ASCII digit: a character that words and numbers are made of.
[[nodiscard]] inline bool IsLetterOrDigit(char16_t c) noexcept { return IsLetter(c) || (c >= u'0' && c <= u'9'); }

}  // namespace lettercase
