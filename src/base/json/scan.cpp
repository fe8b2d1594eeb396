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

#if defined(__SSE2__)
namespace {

// Bit k set where block[k] == c, for 64 bytes.
inline std::uint64_t eqMask(const __m128i (&v)[4], __m128i c) {
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    m |= static_cast<std::uint64_t>(
             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], c))))
         << (16 * k);
  }
  return m;
}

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
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                lower = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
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
    __m128i v[4], folded[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
      folded[k] = _mm_or_si128(v[k], lower);
    }
    std::uint64_t bs = eqMask(v, backslash);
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
    std::uint64_t quotes = eqMask(v, quote) & ~escaped;
    std::uint64_t strings = prefixXor(quotes) ^ inString;
    inString = static_cast<std::uint64_t>(static_cast<std::int64_t>(strings) >> 63);
    std::uint64_t opens = eqMask(folded, open) & ~strings;
    std::uint64_t brackets = (opens | eqMask(folded, close)) & ~strings;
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
