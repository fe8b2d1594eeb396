// The generated Unicode tables against ICU, code point by code point.

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace qel::unicode {
namespace {

constexpr char32_t kLast = 0x10FFFF;

// Collects the first few code points where the two sides differ, so a failure names them.
class Mismatches {
 public:
  void check(char32_t cp, std::uint32_t ours, std::uint32_t icu) {
    if (ours == icu) return;
    if (count_++ < 10) {
      char line[64];
      std::snprintf(line, sizeof line, "U+%04X: ours %X, ICU %X\n", static_cast<unsigned>(cp),
                    ours, icu);
      text_ += line;
    }
  }
  std::size_t count() const { return count_; }
  const std::string& text() const { return text_; }

 private:
  std::size_t count_ = 0;
  std::string text_;
};

TEST(UnicodeIcu, TablesAreOfIcusUnicodeVersion) {
  UVersionInfo v;
  u_getUnicodeVersion(v);
  char icu[32];
  std::snprintf(icu, sizeof icu, "%d.%d.%d", v[0], v[1], v[2]);
  EXPECT_STREQ(version(), icu) << "regenerate the tables from the matching Unicode Character Database";
}

TEST(UnicodeIcu, SimpleFoldMatchesEveryCodePoint) {
  Mismatches bad;
  for (char32_t cp = 0; cp <= kLast; ++cp) {
    bad.check(cp, simpleFold(cp),
              static_cast<std::uint32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
  }
  EXPECT_EQ(bad.count(), 0u) << bad.text();
}

TEST(UnicodeIcu, WhiteSpaceMatchesEveryCodePoint) {
  Mismatches bad;
  for (char32_t cp = 0; cp <= kLast; ++cp) {
    bool icu = u_isUWhiteSpace(static_cast<UChar32>(cp));
    bad.check(cp, isWhiteSpace(cp), icu);
    bad.check(cp, text::isSpace(cp), icu);
  }
  EXPECT_EQ(bad.count(), 0u) << bad.text();
}

TEST(UnicodeIcu, PrintableMatchesEveryCodePoint) {
  constexpr std::uint32_t printable =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  Mismatches bad;
  for (char32_t cp = 0; cp <= kLast; ++cp) {
    bad.check(cp, isPrintable(cp), (U_GET_GC_MASK(static_cast<UChar32>(cp)) & printable) != 0);
  }
  EXPECT_EQ(bad.count(), 0u) << bad.text();
}

// Two columns for East Asian wide and fullwidth, none for non-spacing and enclosing marks
// (before width), one for everything else.
TEST(UnicodeIcu, ColumnsMatchEveryCodePoint) {
  Mismatches bad;
  for (char32_t cp = 0; cp <= kLast; ++cp) {
    auto c = static_cast<UChar32>(cp);
    int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    std::uint32_t icu = (U_GET_GC_MASK(c) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0 ? 0
                        : eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH             ? 2
                                                                                : 1;
    bad.check(cp, static_cast<std::uint32_t>(columns(cp)), icu);
    // The same through the UTF-8 path the tables take (no surrogates: they are no text).
    if (cp < 0xD800 || cp > 0xDFFF) {
      std::string s;
      text::appendUtf8(s, cp);
      bad.check(cp, static_cast<std::uint32_t>(text::columns(s)), icu);
    }
  }
  EXPECT_EQ(bad.count(), 0u) << bad.text();
}

// Names compare equal to their ICU-folded form, through the UTF-8 path the program uses.
TEST(UnicodeIcu, EqualFoldAgreesWithIcuFolding) {
  Mismatches bad;
  for (char32_t cp = 0; cp <= kLast; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    auto folded = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
    if (folded == cp) continue;
    std::string a = "x", b = "X";
    text::appendUtf8(a, cp);
    text::appendUtf8(b, folded);
    bad.check(cp, text::equalFold(a, b), 1);
  }
  EXPECT_EQ(bad.count(), 0u) << bad.text();
}

}  // namespace
}  // namespace qel::unicode
