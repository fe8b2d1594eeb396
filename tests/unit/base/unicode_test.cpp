#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace qel::unicode {
namespace {

// The edges of the folding runs (each code point, every other one, single ones) and what lies
// beyond the tables; the Linux ICU tests compare every code point.
TEST(Unicode, SimpleFoldAtTheEdgesOfItsRuns) {
  struct Case {
    char32_t in, want;
  };
  const Case cases[] = {
      {U'@', U'@'},         {U'A', U'a'},         {U'Z', U'z'},         {U'[', U'['},
      {U'a', U'a'},         {0xB5, 0x3BC},        {0xD7, 0xD7},         {0xDE, 0xFE},
      {0xDF, 0xDF},         {0x100, 0x101},       {0x101, 0x101},       {0x12E, 0x12F},
      {0x12F, 0x12F},       {0x130, 0x130},       {0x17F, U's'},        {0x1C4, 0x1C6},
      {0x1C5, 0x1C6},       {0x3C2, 0x3C3},       {0x1E9E, 0xDF},       {0x212A, U'k'},
      {0x2126, 0x3C9},      {0xAB70, 0x13A0},     {0x10400, 0x10428},   {0x10427, 0x1044F},
      {0x10428, 0x10428},   {0x1E900, 0x1E922},   {0x1E921, 0x1E943},   {0x1E922, 0x1E922},
      {0x10FFFF, 0x10FFFF}, {0x110000, 0x110000}, {0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(simpleFold(c.in)), static_cast<std::uint32_t>(c.want))
        << std::hex << static_cast<std::uint32_t>(c.in);
  }
}

TEST(Unicode, PrintableAndWhiteSpaceBounds) {
  for (char32_t cp : {0x21, 0x7E, 0xA1, 0x300, 0x4E00, 0xFFFD, 0x1F600, 0x2FA1D}) {
    EXPECT_TRUE(isPrintable(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  }
  for (char32_t cp : {0x00, 0x20, 0x7F, 0xA0, 0xAD, 0x378, 0x2028, 0xD800, 0xE000, 0xFFFF,
                      0x2FA1E, 0xE0001, 0x10FFFF, 0x110000, 0x7FFFFFFF}) {
    EXPECT_FALSE(isPrintable(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  }
  EXPECT_TRUE(isWhiteSpace(0x3000));
  EXPECT_FALSE(isWhiteSpace(0x3001));
  EXPECT_FALSE(isWhiteSpace(0xFFFFFFFF));
  EXPECT_FALSE(isPrintable(0xFFFFFFFF));
}

}  // namespace
}  // namespace qel::unicode
