#pragma once
// The byte-level searches under the tokenizer and the reader: where a string's plain run
// ends, where a value of checked text ends. They are the hot loops of every JSON tool, kept
// apart so that a faster scanner can replace them without touching the grammar around them.

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::json::scan {

constexpr std::array<bool, 256> makeTable(auto pred) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = pred(c);
  return t;
}

// Bytes that end a run of plain string content: the closing quote, an escape, a control byte.
inline constexpr auto kStringStop =
    makeTable([](int c) { return c == '"' || c == '\\' || c < 0x20; });
inline constexpr auto kSpace =
    makeTable([](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });

inline unsigned char byteAt(const char* p, std::size_t i) {
  return static_cast<unsigned char>(p[i]);
}

inline bool isSpace(char c) {
  return kSpace[static_cast<unsigned char>(c)];
}

// Bytes that end plain ASCII string content: those above and the bytes of 0x80 and up.
inline constexpr auto kPlainStop =
    makeTable([](int c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; });

// Index of the first byte at or after i that ends a string's run, n when there is none:
// '"', '\\' or a control byte, and with Plain also a byte of 0x80 and up.
template <bool Plain>
inline std::size_t findStop(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    int bits = _mm_movemask_epi8(hit);
    // The movemask of the bytes themselves is their top bits: the bytes of 0x80 and up.
    if constexpr (Plain) bits |= _mm_movemask_epi8(v);
    auto mask = static_cast<unsigned>(bits);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  const auto& stop = Plain ? kPlainStop : kStringStop;
  while (i < n && !stop[byteAt(p, i)]) ++i;
  return i;
}

// Index of the first '"', '\\' or control byte at or after i; n when there is none.
inline std::size_t findStringStop(const char* p, std::size_t i, std::size_t n) {
  return findStop<false>(p, i, n);
}

// The same, stopping also at a byte of 0x80 and up: up to there a string's contents are
// plain ASCII, to be taken as they are.
inline std::size_t findPlainStop(const char* p, std::size_t i, std::size_t n) {
  return findStop<true>(p, i, n);
}

// Index of the first byte of s at or after i that may need an HTML escape: <, >, & or the
// lead byte of U+2028/U+2029; s.size() when none.
inline std::size_t findHtmlByte(std::string_view s, std::size_t i) {
  static constexpr auto kHtml =
      makeTable([](int c) { return c == '<' || c == '>' || c == '&' || c == 0xE2; });
  const char* p = s.data();
  const std::size_t n = s.size();
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'),
                e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, e2)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i < n && !kHtml[byteAt(p, i)]) ++i;
  return i;
}

// The following read text already known to be valid JSON: they find ends, not errors.

// The end of the string token whose opening quote is at i.
inline std::size_t skipString(const char* p, std::size_t i, std::size_t n) {
  ++i;
  for (;;) {
    i = findStringStop(p, i, n);
    if (i >= n) return n;
    if (p[i] == '"') return i + 1;
    i += 2;  // an escape; the text is valid, so the escaped byte is no quote that ends it
  }
}

// The end of the array or object that opens at i.
std::size_t skipContainer(const char* p, std::size_t i, std::size_t n);
// The same a byte at a time: what machines without SSE2 run, and what the fuzzer holds the
// block scanner to.
std::size_t skipContainerScalar(const char* p, std::size_t i, std::size_t n);

// The end of the value that starts at i.
std::size_t skipValue(std::string_view s, std::size_t i);

}  // namespace qel::json::scan
