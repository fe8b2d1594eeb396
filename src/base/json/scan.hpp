#pragma once
// The byte-level searches under the tokenizer and the reader: where a string's plain run
// ends, where a value of checked text ends. They are the hot loops of every JSON tool, kept
// apart so that a faster scanner can replace them without touching the grammar around them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// QEL_SCAN_SCALAR builds the byte-at-a-time searches alone, to measure what the vector ones save
// (bench/arm64-scan.sh).
#if defined(QEL_SCAN_SCALAR)
#elif defined(__SSE2__)
#include <emmintrin.h>
#define QEL_SCAN_BLOCKS 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define QEL_SCAN_BLOCKS 1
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

#if defined(QEL_SCAN_BLOCKS)
// Sixteen bytes at a time, with the processor's vector instructions (SSE2 on x86-64, NEON on
// ARM): each test gives the index of the first of the sixteen bytes it holds for, 16 when none.
namespace block {

#if defined(__SSE2__)
using Bytes = __m128i;
inline Bytes load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(char* p, Bytes v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline Bytes splat(char c) {
  return _mm_set1_epi8(c);
}
inline Bytes eq(Bytes v, Bytes c) {
  return _mm_cmpeq_epi8(v, c);
}
inline Bytes either(Bytes a, Bytes b) {
  return _mm_or_si128(a, b);
}
// Bytes below 0x20, and with high also those of 0x80 and up.
template <bool High>
inline Bytes controlOrHigh(Bytes v) {
  const __m128i control = _mm_set1_epi8(0x1F);
  __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, control), control);
  if constexpr (High) return _mm_or_si128(low, _mm_cmplt_epi8(v, _mm_setzero_si128()));
  return low;
}
inline unsigned first(Bytes hit) {
  auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
  return mask == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(mask));
}
#else
using Bytes = uint8x16_t;
inline Bytes load(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}
inline void store(char* p, Bytes v) {
  vst1q_u8(reinterpret_cast<std::uint8_t*>(p), v);
}
inline Bytes splat(char c) {
  return vdupq_n_u8(static_cast<std::uint8_t>(c));
}
inline Bytes eq(Bytes v, Bytes c) {
  return vceqq_u8(v, c);
}
inline Bytes either(Bytes a, Bytes b) {
  return vorrq_u8(a, b);
}
template <bool High>
inline Bytes controlOrHigh(Bytes v) {
  Bytes low = vcltq_u8(v, vdupq_n_u8(0x20));
  if constexpr (High) return vorrq_u8(low, vcgeq_u8(v, vdupq_n_u8(0x80)));
  return low;
}
// NEON has no byte mask of a vector: narrowing each 16-bit lane by four keeps four bits per
// byte in 64, whose lowest set bit, over four, is the byte.
inline unsigned first(Bytes hit) {
  std::uint64_t nibbles =
      vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hit), 4)), 0);
  return nibbles == 0 ? 16 : static_cast<unsigned>(__builtin_ctzll(nibbles)) / 4;
}
#endif

template <bool Plain>
inline unsigned stringStop(Bytes v) {
  return first(either(either(eq(v, splat('"')), eq(v, splat('\\'))), controlOrHigh<Plain>(v)));
}
inline unsigned quoteOrBackslash(Bytes v) {
  return first(either(eq(v, splat('"')), eq(v, splat('\\'))));
}
inline unsigned htmlByte(Bytes v) {
  return first(either(either(eq(v, splat('<')), eq(v, splat('>'))),
                      either(eq(v, splat('&')), eq(v, splat(static_cast<char>(0xE2))))));
}

}  // namespace block
#endif

// Index of the first byte at or after i that ends a string's run, n when there is none:
// '"', '\\' or a control byte, and with Plain also a byte of 0x80 and up.
template <bool Plain>
inline std::size_t findStop(const char* p, std::size_t i, std::size_t n) {
#if defined(QEL_SCAN_BLOCKS)
  while (i + 16 <= n) {
    unsigned k = block::stringStop<Plain>(block::load(p + i));
    if (k < 16) return i + k;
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
#if defined(QEL_SCAN_BLOCKS)
  while (i + 16 <= n) {
    unsigned k = block::htmlByte(block::load(p + i));
    if (k < 16) return i + k;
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
// The same a byte at a time: what machines without vector instructions run, and what the
// fuzzer and the tests hold the block scanner to.
std::size_t skipContainerScalar(const char* p, std::size_t i, std::size_t n);

// The end of the value that starts at i.
std::size_t skipValue(std::string_view s, std::size_t i);

}  // namespace qel::json::scan
