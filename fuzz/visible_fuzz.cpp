// Any bytes through the escaping of service text, in both layouts: what comes out is valid
// UTF-8 that a terminal can only show (no C0 control but a block's line ends and tabs, no
// DEL, no C1 control, no bidi control), and text that holds none of these comes out as it
// went in.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "fuzz_support.hpp"

using namespace qel;

namespace {

bool isControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Whether s is valid UTF-8 whose only controls are those the layout keeps.
bool harmless(std::string_view s, text::Layout layout) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = text::decode(s, i);
    if (cp == text::kInvalid) return false;
    if (!isControl(cp)) continue;
    if (layout != text::Layout::Block) return false;
    bool lineEnd = cp == '\r' && i < s.size() && s[i] == '\n';
    if (cp != '\n' && cp != '\t' && !lineEnd) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (auto layout : {text::Layout::Line, text::Layout::Block}) {
    std::string out = text::visible(in, layout);
    fuzz::require(harmless(out, layout), "output holds a control", out);
    if (harmless(in, layout)) fuzz::require(out == in, "harmless text changed", out);
    fuzz::require(text::visible(out, layout) == out, "escaping twice changes the text", out);
  }
  return 0;
}
