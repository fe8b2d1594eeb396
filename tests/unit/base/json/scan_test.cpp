// The byte searches run sixteen or sixty-four bytes at a time where the processor has vector
// instructions: they must find what a byte-at-a-time look finds, for every byte value, at
// every place in a block and in the tail after the last whole block.

#include "base/json/scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace qel::json {
namespace {

TEST(Scan, EachSearchStopsAtTheFirstByteItLooksFor) {
  struct Search {
    const char* name;
    std::size_t (*find)(const std::string&, std::size_t);
    bool (*stops)(unsigned char);
  };
  const Search searches[] = {
      {"string stop",
       [](const std::string& s, std::size_t i) {
         return scan::findStringStop(s.data(), i, s.size());
       },
       [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }},
      {"plain stop",
       [](const std::string& s, std::size_t i) {
         return scan::findPlainStop(s.data(), i, s.size());
       },
       [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }},
      {"html byte", [](const std::string& s, std::size_t i) { return scan::findHtmlByte(s, i); },
       [](unsigned char c) { return c == '<' || c == '>' || c == '&' || c == 0xE2; }},
  };
  for (const auto& search : searches) {
    SCOPED_TRACE(search.name);
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      // 45 bytes: two whole blocks from 3, and a tail; a second candidate behind the first.
      for (std::size_t at = 3; at < 45; ++at) {
        std::string s(45, 'a');
        s[at] = static_cast<char>(byte);
        if (at + 5 < s.size()) s[at + 5] = '"';
        const std::size_t want =
            search.stops(byte) ? at : (at + 5 < s.size() && search.stops('"') ? at + 5 : 45);
        ASSERT_EQ(search.find(s, 3), want) << "byte " << c << " at " << at;
      }
    }
  }
}

// Valid documents of nested containers whose strings hold what confuses a block scanner:
// brackets, quotes escaped after runs of backslashes of either parity, bytes of 0x80 and up,
// and lengths that put each of these on both sides of a block's edge.
std::string randomValue(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int kind = depth >= 5 ? 2 + pick(2) : pick(4);
  if (kind < 2) {
    const bool object = kind == 0;
    std::string s(1, object ? '{' : '[');
    const int n = pick(5);
    for (int k = 0; k < n; ++k) {
      if (k > 0) s += pick(2) == 0 ? "," : " ,\n ";
      if (object) s += "\"k" + std::to_string(k) + "\":";
      s += randomValue(rng, depth + 1);
    }
    return s + (object ? '}' : ']');
  }
  if (kind == 2) return pick(2) == 0 ? "-12.5e3" : "true";
  static const char* const pieces[] = {"[",
                                       "]",
                                       "{",
                                       "}",
                                       "\\\"",
                                       "\\\\",
                                       "\\\\\\\"",
                                       "\\\\\\\\",
                                       "é",
                                       "\\u00e9",
                                       "abcdefghijklmnopqrstuvwxyz",
                                       " ",
                                       "x"};
  std::string s = "\"";
  const int n = pick(12);
  for (int k = 0; k < n; ++k) s += pieces[pick(13)];
  return s + "\"";
}

TEST(Scan, BlocksFindTheEndOfAContainerWhereBytesDo) {
  std::mt19937 rng(20260312);
  for (int round = 0; round < 400; ++round) {
    const std::string doc = std::string(static_cast<std::size_t>(round % 70), ' ') + "[" +
                            randomValue(rng, 1) + "," + randomValue(rng, 1) + "]";
    ASSERT_TRUE(validate(doc)) << doc;
    auto root = parse(doc);
    ASSERT_TRUE(root);
    // Every container in the document, from where it opens, and where reading it ended.
    auto each = [&](auto&& self, const Value& v) -> void {
      if (v.kind() != Value::Kind::Array && v.kind() != Value::Kind::Object) return;
      const auto at = static_cast<std::size_t>(v.raw().data() - doc.data());
      const std::size_t slow = scan::skipContainerScalar(doc.data(), at, doc.size());
      ASSERT_EQ(slow, at + v.raw().size());
      ASSERT_EQ(scan::skipContainer(doc.data(), at, doc.size()), slow) << doc << "\nfrom " << at;
      auto inner = [&](const Value& m) -> Result<void> {
        self(self, m);
        return {};
      };
      if (v.kind() == Value::Kind::Array) {
        ASSERT_TRUE(v.forEachItem([&](std::size_t, const Value& m) { return inner(m); }));
      } else {
        ASSERT_TRUE(v.forEachMember([&](std::string_view, const Value& m) { return inner(m); }));
      }
    };
    each(each, *root);
    EXPECT_EQ(scan::skipValue(doc, round % 70), round % 70 + root->raw().size());
  }
}

// Strings copied sixteen bytes at a time while re-indenting end at their closing quote, with
// an escape on either side of a block's edge.
TEST(Scan, ReindentCopiesStringsWhole) {
  for (std::size_t at = 0; at < 40; ++at) {
    for (const char* escape : {"\\\"", "\\\\", "\\u00e9"}) {
      std::string s = std::string(at, 'a') + escape + std::string(40 - at, 'b');
      const std::string doc = "[\"" + s + "\",\"" + s + "\"]";
      auto got = reindent(doc);
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, "[\n  \"" + s + "\",\n  \"" + s + "\"\n]") << at << " " << escape;
    }
  }
}

}  // namespace
}  // namespace qel::json
