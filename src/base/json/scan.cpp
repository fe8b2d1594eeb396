#include "base/json/scan.hpp"

#include <cstdint>
#include <cstring>

namespace qel::json::scan {

namespace {

// Bytes that end a number or literal.
constexpr auto kScalarEnd = makeTable([](int c) {
  return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
});
// Bytes of interest when skipping over a container.
constexpr auto kStructural =
    makeTable([](int c) { return c == '"' || c == '{' || c == '[' || c == '}' || c == ']'; });

}  // namespace

#if defined(QEL_SCAN_BLOCKS)
namespace {

// The bytes of a 64-byte block that skipping a container looks at, one bit each (bit k for
// byte k). Braces and brackets are found together: or-ing 0x20 turns '[' and ']' into '{'
// and '}', and no other byte into either.
struct Masks {
  std::uint64_t backslash, quote, open, close;
};

#if defined(__SSE2__)
inline std::uint64_t bits(const __m128i (&v)[4], __m128i c) {
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    m |= static_cast<std::uint64_t>(
             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], c))))
         << (16 * k);
  }
  return m;
}

inline Masks masks(const char* b) {
  const __m128i lower = _mm_set1_epi8(0x20);
  __m128i v[4], folded[4];
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
    folded[k] = _mm_or_si128(v[k], lower);
  }
  return {bits(v, _mm_set1_epi8('\\')), bits(v, _mm_set1_epi8('"')),
          bits(folded, _mm_set1_epi8('{')), bits(folded, _mm_set1_epi8('}'))};
}
#else
// NEON has no byte mask of a vector: each byte of a comparison keeps its own bit of eight,
// and three rounds of pairwise adds gather the 64 bits in order.
inline std::uint64_t bits(const uint8x16_t (&v)[4], uint8x16_t c) {
  const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t m[4];
  for (int k = 0; k < 4; ++k) m[k] = vandq_u8(vceqq_u8(v[k], c), weight);
  uint8x16_t sum = vpaddq_u8(vpaddq_u8(m[0], m[1]), vpaddq_u8(m[2], m[3]));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}

inline Masks masks(const char* b) {
  const uint8x16_t lower = vdupq_n_u8(0x20);
  uint8x16_t v[4], folded[4];
  for (int k = 0; k < 4; ++k) {
    v[k] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(b + 16 * k));
    folded[k] = vorrq_u8(v[k], lower);
  }
  return {bits(v, vdupq_n_u8('\\')), bits(v, vdupq_n_u8('"')), bits(folded, vdupq_n_u8('{')),
          bits(folded, vdupq_n_u8('}'))};
}
#endif

// Bit k is the xor of bits 0..k: set inside a string given the mask of its quotes.
inline std::uint64_t prefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace

// The end of the container that opens at i in validated text. Works on 64-byte blocks:
// masks of quotes, backslashes and brackets; escaped quotes removed by finding the odd
// runs of backslashes; string contents found by a prefix xor over the quotes; then only
// the brackets outside strings are visited, one bit each.
std::size_t skipContainer(const char* p, std::size_t i, std::size_t n) {
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  std::uint64_t prevEscaped = 0;  // the first byte of the block is escaped
  std::uint64_t inString = 0;     // all ones when the block starts inside a string
  std::size_t depth = 0;
  char tail[64];
  for (; i < n; i += 64) {
    const char* b = p + i;
    if (n - i < 64) {
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, b, n - i);
      b = tail;
    }
    const Masks m = masks(b);
    std::uint64_t bs = m.backslash;
    std::uint64_t escaped;
    if (bs == 0) {
      escaped = prevEscaped;
      prevEscaped = 0;
    } else {
      bs &= ~prevEscaped;
      std::uint64_t followsEscape = bs << 1 | prevEscaped;
      std::uint64_t oddStarts = bs & ~kEven & ~followsEscape;
      std::uint64_t evenStarts;
      prevEscaped = __builtin_add_overflow(oddStarts, bs, &evenStarts) ? 1 : 0;
      escaped = (kEven ^ (evenStarts << 1)) & followsEscape;
    }
    std::uint64_t quotes = m.quote & ~escaped;
    std::uint64_t strings = prefixXor(quotes) ^ inString;
    inString = static_cast<std::uint64_t>(static_cast<std::int64_t>(strings) >> 63);
    std::uint64_t opens = m.open & ~strings;
    std::uint64_t brackets = (opens | m.close) & ~strings;
    while (brackets != 0) {
      auto k = static_cast<unsigned>(__builtin_ctzll(brackets));
      if (opens >> k & 1) {
        ++depth;
      } else if (--depth == 0) {
        return i + k + 1;
      }
      brackets &= brackets - 1;
    }
  }
  return n;
}
#else
std::size_t skipContainer(const char* p, std::size_t i, std::size_t n) {
  return skipContainerScalar(p, i, n);
}
#endif

std::size_t skipContainerScalar(const char* p, std::size_t i, std::size_t n) {
  std::size_t depth = 0;
  while (i < n) {
    while (i < n && !kStructural[byteAt(p, i)]) ++i;
    if (i >= n) break;
    char c = p[i];
    if (c == '"') {
      i = skipString(p, i, n);
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i;
    } else {
      ++i;
      if (--depth == 0) return i;
    }
  }
  return n;
}

std::size_t skipValue(std::string_view s, std::size_t i) {
  const char* p = s.data();
  std::size_t n = s.size();
  char c = p[i];
  if (c == '"') return skipString(p, i, n);
  if (c == '{' || c == '[') return skipContainer(p, i, n);
  while (i < n && !kScalarEnd[byteAt(p, i)]) ++i;
  return i;
}

}  // namespace qel::json::scan
