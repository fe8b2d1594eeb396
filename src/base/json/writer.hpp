#pragma once
// Writing JSON: string literals and whole documents built call by call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace qel::json {

class Checked;
class Value;

// Whether written strings escape <, > and & as \u003c, \u003e, \u0026: the "classic"
// settings of program-written JSON. Documents rebuilt from the service's data are written
// without it. Raw JSON compacted with Html::Escape also gets U+2028 and U+2029 escaped
// (strings the writer makes itself always do).
enum class Html { Escape, Keep };

// Appends a JSON string literal: " and \ escaped, \n \r \t \b \f as such, other control
// characters as \u00XX (lower-case hex), invalid UTF-8 as \ufffd, U+2028 and U+2029 as
// \u2028 and \u2029, and <, >, & escaped when asked.
void appendString(std::string& out, std::string_view s, Html html = Html::Escape);

// Builds compact JSON. Keys and values are written in the order of the calls; the caller
// sorts map keys. Raw values are validated and compacted (with the writer's HTML setting).
class Writer {
 public:
  explicit Writer(Html html = Html::Escape) : html_(html) {}

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& integer(std::int64_t v);
  Writer& boolean(bool v);
  Writer& null();
  // An optional string: the string, or null.
  Writer& string(const std::optional<std::string>& s);
  // Without these, a literal or a std::string would fit both overloads above.
  Writer& string(const char* s) { return string(std::string_view(s)); }
  Writer& string(const std::string& s) { return string(std::string_view(s)); }
  // Embeds a JSON value given as text; invalid JSON is recorded and reported by take().
  Writer& raw(std::string_view json);
  // Embeds a value read from checked text, which needs no check. With Html::Escape it is
  // compacted as text is.
  Writer& raw(const Value& v);

  // Room for a document of about n bytes: rebuilding a large document piece by piece
  // otherwise copies it each time the buffer grows.
  void reserve(std::size_t n) { out_.reserve(n); }

  // The document, or the first error met (invalid raw JSON, an unfinished document).
  Result<std::string> take();
  // The same as checked text: the writer makes only valid JSON.
  Result<Checked> takeChecked();

 private:
  void separate();
  bool closable();
  Html html_;
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
  ErrorPtr err_;
};

}  // namespace qel::json
