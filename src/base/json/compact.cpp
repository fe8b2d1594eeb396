/*
 * Strips white space between tokens by two routes: unchecked text runs through the tokenizer into
 * a sink that writes tokens as they pass, a Value through relay, which checks nothing. Both append
 * through an Out, whose destructor trims the string to what was written.
 */
#include "base/json/compact.hpp"

#include "base/json/layout.hpp"
#include "base/json/scan.hpp"
#include "base/json/tokenizer.hpp"

namespace qel::json {

namespace {

// Copies a string token, writing <, >, & and U+2028/U+2029 as escapes.
void putHtmlEscaped(Out& out, std::string_view tok) {
  // Start of the bytes not yet copied; they go out in one piece when an escape is due.
  std::size_t run = 0;
  for (std::size_t i = scan::findHtmlByte(tok, 0); i < tok.size();
       i = scan::findHtmlByte(tok, i + 1)) {
    auto c = static_cast<unsigned char>(tok[i]);
    if (c == 0xE2) {
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9, so the mask drops the one differing bit;
      // other characters stay in the pending run.
      if (i + 2 >= tok.size() || static_cast<unsigned char>(tok[i + 1]) != 0x80 ||
          (static_cast<unsigned char>(tok[i + 2]) & 0xFE) != 0xA8) {
        continue;
      }
      out.put(tok.substr(run, i - run));
      out.put((tok[i + 2] & 1) ? "\\u2029" : "\\u2028");
      i += 2;
      run = i + 1;
      continue;
    }
    out.put(tok.substr(run, i - run));
    out.put(c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026");
    run = i + 1;
  }
  out.put(tok.substr(run));
}

struct CompactSink {
  Out& out;
  Html html;
  void open(char c) { out.put(c); }
  void close(char c, bool) { out.put(c); }
  void key(std::string_view t) { string(t); }
  void string(std::string_view t) {
    if (html == Html::Escape) {
      putHtmlEscaped(out, t);
    } else {
      out.put(t);
    }
  }
  void scalar(std::string_view t) { out.put(t); }
  void comma() { out.put(','); }
  void colon() { out.put(':'); }
};

// Appends the compacted text to out, with room for about expect bytes; out is left as it was
// on an error.
Result<void> compactTo(std::string& out, std::string_view text, Html html, std::size_t expect) {
  const std::size_t mark = out.size();
  Result<void> r;
  {
    Out o(out, expect);
    CompactSink sink{o, html};
    r = Tokenizer(text).run(sink);
  }
  if (!r) {
    // Must follow the block above: Out's destructor resizes the string and would undo this cut.
    out.resize(mark);
    return fail(r.error());
  }
  return {};
}

}  // namespace

Result<std::string> compact(std::string_view text, Html html) {
  std::string out;
  // An escaped < grows from one byte to six; a quarter more is a first guess, and Out grows past
  // it.
  QEL_CHECK(
      compactTo(out, text, html, text.size() + (html == Html::Escape ? text.size() / 4 : 0) + 64));
  return out;
}

Result<void> compactInto(std::string& out, std::string_view text, Html html) {
  return compactTo(out, text, html, text.size() + 16);
}

void compactInto(std::string& out, const Value& value) {
  std::string_view text = value.raw();
  Out o(out, text.size() + 16);
  relay<Layout::Compact>(text, o);
}

}  // namespace qel::json
