#pragma once
// Unicode character properties from tables generated out of the Unicode Character Database
// (scripts/gen-unicode-tables), the same on every platform.

namespace qel::unicode {

// The Unicode version the tables were generated from.
const char* version();

// Simple case folding (CaseFolding.txt, status C and S); code points without one map to
// themselves, as does anything that is no code point.
char32_t simpleFold(char32_t cp);

// The White_Space property.
bool isWhiteSpace(char32_t cp);

// A letter, mark, number, punctuation or symbol (general categories L, M, N, P, S).
bool isPrintable(char32_t cp);

// The columns a code point takes on a terminal: none for a non-spacing or enclosing mark
// (general categories Mn, Me), which sits on the character before it; two for an East Asian
// wide or fullwidth character (East_Asian_Width W, F); one for everything else. A mark that
// is also wide takes none.
int columns(char32_t cp);

}  // namespace qel::unicode
