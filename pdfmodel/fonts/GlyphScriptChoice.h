#pragma once

// Choosing one character per recognised glyph so that a font reads in one script. The
// recogniser reads each glyph alone and often takes a Cyrillic letter for its Latin
// look-alike (а/a, е/e, о/o, р/p, с/c, х/x, ...); a font whose recognised glyphs are mostly
// of one script takes that script's reading of every glyph that has one.

#include "pdfmodel/fonts/GlyphRecognitionBridge.h"

#include <span>
#include <vector>

enum class GlyphScript { None, Latin, Cyrillic, Greek };

// The script of a letter; None for digits, punctuation and everything else.
GlyphScript ScriptOfLetter(char16_t character);

// The letter of `script` drawn like `character` (Latin a -> Cyrillic а), or 0 when none is.
char16_t LookAlikeIn(char16_t character, GlyphScript script);

// The script most of the glyphs' readings belong to: each glyph votes with its first
// letter candidate; letters with a look-alike in another script only count when no glyph
// gives an unambiguous letter. None when no script has a majority.
GlyphScript DominantScript(std::span<const std::vector<GlyphCandidate>> glyphs);

// One character per glyph (0 for a glyph without candidates): the first candidate, unless
// it is a letter of another script than the dominant one; then the first candidate of the
// dominant script, or the first candidate's look-alike in it.
std::vector<char16_t> ChooseScriptConsistent(std::span<const std::vector<GlyphCandidate>> glyphs);
