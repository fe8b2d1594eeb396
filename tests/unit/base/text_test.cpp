#include "base/text.hpp"

#include <gtest/gtest.h>

namespace qel::text {
namespace {

TEST(Quote, DoubleQuotedWithBackslashEscapes) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\x00\x01\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // é stays
      {"e\xcc\x81", "\"e\xcc\x81\""},                // combining acute stays
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji stays
      {"\xe2\x82\xac 5", "\"\xe2\x82\xac 5\""},      // euro sign stays
      {"a\xc2\xa0"
       "b",
       R"("a\u00a0b")"},                              // no-break space
      {"\xc2\x85", R"("\u0085")"},                    // C1 control
      {"\xc2\xad", R"("\u00ad")"},                    // soft hyphen (format)
      {"\xe2\x80\x8b", R"("\u200b")"},                // zero width space
      {"\xe2\x80\xa8", R"("\u2028")"},                // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},                // byte order mark
      {"\xee\x80\x80", R"("\ue000")"},                // private use
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},        // noncharacter
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},        // language tag (format)
      {"\xff", R"("\xff")"},                          // invalid byte
      {"a\xe2\x82", R"("a\xe2\x82")"},                // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong slash
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // a real U+FFFD stays
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

// What a hostile title or description could do to a terminal, and what reaches it instead.
TEST(Visible, EscapesTerminalControlsAndKeepsEverythingElse) {
  struct Case {
    std::string_view in, line, block;
  };
  const Case cases[] = {
      {"Call the plumber", "Call the plumber", "Call the plumber"},
      {R"(C:\path "quoted" 100%)", R"(C:\path "quoted" 100%)", R"(C:\path "quoted" 100%)"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\x8b", "caf\xc3\xa9 \xe2\x82\xac "
       "\xf0\x9f\x98\x80 \xe2\x80\x8b", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\x8b"},
      {"\x1b]0;pwned\x07", R"(\x1b]0;pwned\a)", R"(\x1b]0;pwned\a)"},               // title
      {"\x1b]52;c;ZXZpbA==\x1b\\", R"(\x1b]52;c;ZXZpbA==\x1b\)", R"(\x1b]52;c;ZXZpbA==\x1b\)"},
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)", R"(\x1b[2J\x1b[H)"},                     // clear
      {"ok\rFAKE", R"(ok\rFAKE)", R"(ok\rFAKE)"},                                     // overwrite
      {"a\tb\nc", R"(a\tb\nc)", "a\tb\nc"},                                           // fake rows
      {"one\r\ntwo\r", R"(one\r\ntwo\r)", "one\r\ntwo\\r"},                           // CRLF
      {std::string_view("\x00\x7f\x08\x0b\x0c", 5), R"(\x00\x7f\b\v\f)", R"(\x00\x7f\b\v\f)"},
      {"\xc2\x9b" "31m\xc2\x85", R"(\u009b31m\u0085)", R"(\u009b31m\u0085)"},       // C1
      {"abc\xe2\x80\xae" "fdp.exe", R"(abc\u202efdp.exe)", R"(abc\u202efdp.exe)"},  // RLO
      {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f", R"(\u202a\u2066\u2069)"
       "\xe2\x80\x8f", R"(\u202a\u2066\u2069)" "\xe2\x80\x8f"},  // RLM is no control
      {"\x9b" "31m\xff", R"(\x9b31m\xff)", R"(\x9b31m\xff)"},  // raw bytes, invalid UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible(c.in), c.line) << c.line;
    EXPECT_EQ(visible(c.in, Layout::Block), c.block) << c.block;
  }
}

TEST(Utf8, DecodeAdvancesOverSequencesAndSingleInvalidBytes) {
  std::string_view s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xff\xe2\x82";
  std::vector<char32_t> got;
  for (std::size_t i = 0; i < s.size();) got.push_back(decode(s, i));
  EXPECT_EQ(got, (std::vector<char32_t>{'a', 0xE9, 0x20AC, 0x1F600, kInvalid, kInvalid, kInvalid}));
  EXPECT_EQ(runeCount(s), 7u);
  EXPECT_FALSE(validUtf8(s));
  EXPECT_TRUE(validUtf8("a\xc3\xa9\xf0\x9f\x98\x80"));
  EXPECT_FALSE(validUtf8("\xed\xbf\xbf"));  // surrogate
  EXPECT_FALSE(validUtf8("\xe0\x80\xaf"));  // overlong
}

TEST(Utf8, AppendEncodesScalarValuesAndReplacesTheRest) {
  std::string out;
  for (char32_t cp : {char32_t{'A'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600},
                      char32_t{0xD800}, char32_t{0x110000}}) {
    appendUtf8(out, cp);
  }
  EXPECT_EQ(out, "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Space, IsUnicodeWhiteSpace) {
  for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                      0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(isSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
  for (char32_t cp : {0x00, 0x08, 0x1C, 0x41, 0x180E, 0x200B, 0xFEFF, 0x2060}) {
    EXPECT_FALSE(isSpace(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
}

TEST(Space, TrimSpaceRemovesUnicodeSpaceAtBothEnds) {
  EXPECT_EQ(trimSpace(" \t\r\n x y \n"), "x y");
  EXPECT_EQ(trimSpace("\xc2\xa0\xe3\x80\x80word\xe2\x80\xa8\xc2\xa0"), "word");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimSpace(""), "");
  // Invalid bytes are no space, even when they look like the tail of one.
  EXPECT_EQ(trimSpace(" \xa0"), "\xa0");
  EXPECT_EQ(trimSpace("x\x80\xa0 "), "x\x80\xa0");
  EXPECT_EQ(trimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero width space is no space
}

TEST(Fold, EqualFoldUsesSimpleCaseFolding) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  const Case cases[] = {
      {"Home", "home", true},
      {"HOME", "home", true},
      {"home", "homes", false},
      {"home", "hose", false},
      {"\xe2\x84\xaa", "k", true},  // Kelvin sign
      {"\xe2\x84\xaa", "K", true},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},  // Été / éTÉ
      {"\xce\xa3", "\xcf\x83", true},                    // Σ / σ
      {"\xcf\x82", "\xcf\x83", true},                    // final sigma folds to σ
      {"stra\xc3\x9f"
       "e",
       "STRASSE", false},                  // ß has no simple fold to ss
      {"\xe1\xba\x9e", "\xc3\x9f", true},  // capital sharp s
      {"\xff", "\xff", true},              // invalid bytes match themselves
      {"\xff", "\xfe", false},
      {"\xff", "\xef\xbf\xbd", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.want) << quote(c.a) << " " << quote(c.b);
    EXPECT_EQ(equalFold(c.b, c.a), c.want) << quote(c.b) << " " << quote(c.a);
  }
}

TEST(Fold, EqualAsciiFoldIgnoresOnlyAsciiCase) {
  EXPECT_TRUE(equalAsciiFold("Lock_Version", "lock_version"));
  EXPECT_FALSE(equalAsciiFold("lock_versio", "lock_version"));
  EXPECT_FALSE(equalAsciiFold("\xe2\x84\xaa", "k"));
  EXPECT_FALSE(equalAsciiFold("[", "{"));  // '[' is 'Z'+1, '{' is 'z'+1
}

// One field of the shells' completion list: one line, tabs only between fields, nothing a
// terminal acts on; a space stands for each character that would be any of those.
TEST(Visible, AFieldHasASpaceForEachControlInvalidByteAndLineSeparator) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"home/kitchen", "home/kitchen"},
      {"caf\xc3\xa9 \xe2\x80\x8f\\", "caf\xc3\xa9 \xe2\x80\x8f\\"},  // RLM is no control
      {"a\tb\nc\r\n", "a b c  "},
      {"\x1b[2J", " [2J"},
      {"\xc2\x9b" "31m", " 31m"},                 // C1, two bytes: one character
      {"abc\xe2\x80\xae" "fdp", "abc fdp"},         // RLO
      {"one\xe2\x80\xa8two\xe2\x80\xa9", "one two "},  // line and paragraph separators
      {"\x9b" "31m\xff\xfe", " 31m  "},             // each invalid byte
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(visible(in, Layout::Field), want) << want;
}

TEST(Pieces, JoinAndSplit) {
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"a"}, ", "), "a");
  EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
  const std::vector<std::string_view> views = {"usr", "", "bin"};
  EXPECT_EQ(join(views, "/"), "usr//bin");
  EXPECT_EQ(split("a/b//c", '/'), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(split("", '/'), (std::vector<std::string>{""}));
  EXPECT_EQ(split("/", '/'), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace qel::text

namespace qel::text {
namespace {

// Wide characters two columns, marks none, the program's own colour sequences none.
TEST(Columns, CountWhatATerminalShows) {
  struct Case {
    std::string_view s;
    std::size_t columns;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},    // 日本
      {"e\xcc\x81", 1},                   // e + combining acute
      {"\xef\xbc\xa1", 2},                // fullwidth A
      {"\x1b[1;38;5;196mred\x1b[0m", 3},  // colour around a word
      {"\xff", 1},                        // invalid UTF-8: one per byte
      {"\xe3\x80\xaa", 0},                // a mark that is also wide (U+302A)
  };
  for (const auto& c : cases) EXPECT_EQ(columns(c.s), c.columns) << quote(c.s);
  EXPECT_EQ(runeCountShown("\x1b[36m#12\x1b[0m"), 3u);
}

TEST(Columns, CutKeepsMarksWithTheirLetterAndEveryEscape) {
  struct Case {
    std::string_view s;
    std::size_t width;
    std::string_view want;
  } cases[] = {
      {"short", 5, "short"},
      {"longer", 5, "long\xe2\x80\xa6"},
      // A wide character that would end past the edge goes whole: one column stays free.
      {"ab\xe6\x97\xa5\xe6\x9c\xac", 4, "ab\xe2\x80\xa6"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, "\xe6\x97\xa5\xe6\x9c\xac\xe2\x80\xa6"},
      // The mark on the last letter kept stays; the letters after it go.
      {"ae\xcc\x81xyz", 3, "ae\xcc\x81\xe2\x80\xa6"},
      // A colour opened before the cut is still closed after it.
      {"\x1b[2mabcdef\x1b[0m", 4, "\x1b[2mabc\xe2\x80\xa6\x1b[0m"},
      {"abc", 0, "\xe2\x80\xa6"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendCut(out, c.s, c.width);
    EXPECT_EQ(out, c.want) << quote(c.s) << " in " << c.width;
  }
}

TEST(Wrap, BreaksAtSpacesWithinTheWidth) {
  using L = std::vector<std::string>;
  EXPECT_EQ(wrap("the quick brown fox", 10), (L{"the quick", "brown fox"}));
  EXPECT_EQ(wrap("fits exactly", 12), (L{"fits exactly"}));
  EXPECT_EQ(wrap("", 10), (L{""}));
  // A word wider than the line is broken at the edge; wide characters count two.
  EXPECT_EQ(wrap("abcdefghij kl", 4), (L{"abcd", "efgh", "ij", "kl"}));
  EXPECT_EQ(wrap("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 4),
            (L{"\xe6\x97\xa5\xe6\x9c\xac", "\xe8\xaa\x9e"}));
  // Indentation at the start of a line stays; blanks at a break and at the end go.
  EXPECT_EQ(wrap("  - one two", 8), (L{"  - one", "two"}));
  EXPECT_EQ(wrap("word   ", 5), (L{"word"}));
  // A tab reaches the next multiple of 8.
  EXPECT_EQ(wrap("a\tb c", 10), (L{"a\tb", "c"}));
}

}  // namespace
}  // namespace qel::text
