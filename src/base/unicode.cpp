#include "base/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace qel::unicode {

namespace {

// Code points first, first + stride, ... (count of them) fold to themselves plus delta.
struct FoldRun {
  std::uint32_t first : 21;
  std::uint32_t count : 11;
  std::uint32_t stride : 8;
  std::int32_t delta : 24;
};
static_assert(sizeof(FoldRun) == 8);

#include "base/unicode_tables.inc"

template <std::size_t N>
bool inBounds(const char32_t (&bounds)[N], char32_t cp) {
  // Membership flips at every bound, so an odd number of bounds at or below cp means inside.
  return (std::upper_bound(std::begin(bounds), std::end(bounds), cp) - std::begin(bounds)) % 2 == 1;
}

}  // namespace

const char* version() { return kUnicodeVersion; }

char32_t simpleFold(char32_t cp) {
  auto after = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), cp,
                                [](char32_t c, const FoldRun& run) { return c < run.first; });
  if (after == std::begin(kFoldRuns)) return cp;
  const FoldRun& run = *std::prev(after);
  char32_t offset = cp - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

bool isWhiteSpace(char32_t cp) { return inBounds(kWhiteSpaceBounds, cp); }

bool isPrintable(char32_t cp) { return inBounds(kPrintableBounds, cp); }

int columns(char32_t cp) {
  // Most text is ASCII: no table for it.
  if (cp < 0x300) return 1;
  if (inBounds(kZeroWidthBounds, cp)) return 0;
  return inBounds(kWideBounds, cp) ? 2 : 1;
}

}  // namespace qel::unicode
