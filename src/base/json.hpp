#pragma once
// JSON text tools, all working on the text token by token: string tokens and number digits
// are copied byte for byte, member order is kept. Every entry point refuses invalid JSON
// with a clear error and never reads past its input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "base/text.hpp"

namespace qel::json {

// The deepest nesting of arrays and objects any entry point accepts. The text tools do not
// recurse, but everything that reads values does (records with nested subtasks, problem
// field errors), once per level: the limit keeps that within the stack of any build, with
// room to spare for real documents, which nest a few levels deep.
inline constexpr std::size_t kMaxDepth = 512;

// Whether written strings escape <, > and & as \u003c, \u003e, \u0026: the "classic"
// settings of program-written JSON. Documents rebuilt from the service's data are written
// without it. Raw JSON compacted with Html::Escape also gets U+2028 and U+2029 escaped
// (strings the writer makes itself always do).
enum class Html { Escape, Keep };

// Checks that the text is exactly one JSON value (white space around it allowed).
Result<void> validate(std::string_view text);

// Every element of an object or array on its own line, indented by two spaces per level,
// one space after each colon, {} and [] kept empty. No final line feed.
Result<std::string> reindent(std::string_view text);

// Whether a text is already known to be valid JSON (it came out of parse or the writer).
enum class Checked { no, yes };

// The same, written to a stream in pieces as it is produced, so that a large document
// never exists twice in memory. Unless the caller vouches for it, the whole text is checked
// first so that invalid JSON writes nothing; vouched-for text that is not valid still fails,
// but after part of it is written. A failed write is returned and ends the output.
Result<void> reindent(std::string_view text, io::Writer& out, Checked checked = Checked::no);

// The value without insignificant white space. With Html::Escape, <, >, & and U+2028/9
// inside strings are written as escapes; everything else in strings is copied as is.
Result<std::string> compact(std::string_view text, Html html);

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

  // Room for a document of about n bytes: rebuilding a large document piece by piece
  // otherwise copies it each time the buffer grows.
  void reserve(std::size_t n) { out_.reserve(n); }

  // The document, or the first error met (invalid raw JSON, an unfinished document).
  Result<std::string> take();

 private:
  void separate();
  bool closable();
  Html html_;
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
  ErrorPtr err_;
};

// A read-only view of one validated JSON value inside a text that outlives it. Accessors
// scan the text on demand, so reading needs no tree and no copies.
class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Kind kind() const;
  bool isNull() const { return kind() == Kind::Null; }
  // The exact text of the value as it stands in the source.
  std::string_view raw() const { return raw_; }

  // Typed reads; a value of another kind is an error naming what was found ("cannot read
  // number into text"). asString resolves escapes (surrogate pairs joined; lone surrogates
  // and invalid UTF-8 become U+FFFD). asInt takes only an integer literal in int64 range:
  // 1.0, 1e3 and 2^63 are errors.
  Result<std::string> asString() const;
  Result<std::int64_t> asInt() const;
  Result<bool> asBool() const;

  // Elements of an array, members of an object (keys unescaped), in document order.
  Result<std::vector<Value>> items() const;
  struct Member;
  Result<std::vector<Member>> members() const;

  // Calls f(index, element) / f(key, value) for each element / member without collecting
  // them; f returns Result<void> and its first error stops the walk.
  template <class F>
  Result<void> forEachItem(F&& f) const;
  template <class F>
  Result<void> forEachMember(F&& f) const;

  // Name of the kind for messages: "null", "boolean", "number", "string", "array", "object".
  static std::string_view kindName(Kind k);

 private:
  friend Result<Value> parse(std::string_view text);
  friend Value parseChecked(std::string_view text);
  friend class Cursor;
  explicit Value(std::string_view raw) : raw_(raw) {}
  std::string_view raw_;
};

struct Value::Member {
  std::string key;
  Value value;
};

// Validates the text and gives its root value (white space around it trimmed off).
Result<Value> parse(std::string_view text);
// The same for a text that is known to be valid JSON: parse accepted it, or it is the raw()
// of a Value. Nothing is checked; the reader must not be given any other text.
Value parseChecked(std::string_view text);

// Internal scanner over validated text; used by the templates below.
class Cursor {
 public:
  explicit Cursor(std::string_view container) : s_(container), i_(1) {}
  // Next element of an array; false at the end.
  bool nextItem(Value& v);
  // Next member of an object; false at the end.
  bool nextMember(std::string& key, Value& v);

 private:
  void skipSpace();
  std::string_view s_;
  std::size_t i_;
};

Result<void> wrongKind(const Value& v, Value::Kind want);

template <class F>
Result<void> Value::forEachItem(F&& f) const {
  if (kind() != Kind::Array) return wrongKind(*this, Kind::Array);
  Cursor c(raw_);
  Value v;
  std::size_t i = 0;
  while (c.nextItem(v)) {
    QEL_CHECK(f(i++, v));
  }
  return {};
}

template <class F>
Result<void> Value::forEachMember(F&& f) const {
  if (kind() != Kind::Object) return wrongKind(*this, Kind::Object);
  Cursor c(raw_);
  std::string key;
  Value v;
  while (c.nextMember(key, v)) {
    QEL_CHECK(f(std::string_view(key), v));
  }
  return {};
}

// Lenient record reading, the program's one rule for reading the service's JSON:
// members match fields by exact name or ignoring ASCII case; unknown members are ignored;
// null leaves a field unset (an optional becomes empty, a list becomes empty); a later
// duplicate wins. Each read() fails with a message naming the member and the kinds.
//
//   Result<void> read(json::Value v, Tag& t) {
//     return json::readObject(v, [&](std::string_view k, json::Value m) -> Result<void> {
//       if (json::keyIs(k, "id")) return json::read(m, t.ID);
//       ...
//       return {};
//     });
//   }
inline bool keyIs(std::string_view member, std::string_view field) {
  // Inline: a large view asks this some twenty times per member.
  return member.size() == field.size() && (member == field || text::equalAsciiFold(member, field));
}

// The error of a member or element, with its place added ("member \"tags[2].name\": ...").
ErrorPtr inMember(std::string_view key, const ErrorPtr& err);
ErrorPtr inItem(std::size_t index, const ErrorPtr& err);

template <class F>
Result<void> readObject(const Value& v, F&& onMember) {
  if (v.isNull()) return {};
  return v.forEachMember([&](std::string_view k, const Value& m) -> Result<void> {
    if (auto r = onMember(k, m); !r) return fail(inMember(k, r.error()));
    return {};
  });
}

Result<void> read(const Value& v, std::string& out);
Result<void> read(const Value& v, std::int64_t& out);
Result<void> read(const Value& v, bool& out);
Result<void> read(const Value& v, std::optional<std::string>& out);
Result<void> read(const Value& v, std::optional<std::int64_t>& out);

template <class T>
requires requires(const Value& v, T& t) {
  read(v, t);
}
Result<void> read(const Value& v, std::vector<T>& out) {
  out.clear();
  if (v.isNull()) return {};
  return v.forEachItem([&](std::size_t i, const Value& item) -> Result<void> {
    T t{};
    if (auto r = read(item, t); !r) return fail(inItem(i, r.error()));
    out.push_back(std::move(t));
    return {};
  });
}

}  // namespace qel::json

namespace qel::json {

// An optional record: null or absent leaves it empty, anything else is read into a T.
template <class T>
requires(!std::is_same_v<T, std::string> && !std::is_same_v<T, std::int64_t>) &&
    requires(const Value& v, T& t) {
  read(v, t);
}
Result<void> read(const Value& v, std::optional<T>& out) {
  if (v.isNull()) {
    out.reset();
    return {};
  }
  T t{};
  QEL_CHECK(read(v, t));
  out = std::move(t);
  return {};
}

}  // namespace qel::json

namespace qel::json {

// Parses a text and reads it into a T with the common reading rules (read found by ADL).
template <class T>
Result<T> decode(std::string_view text) {
  auto v = QEL_TRY(parse(text));
  T t{};
  QEL_CHECK(read(v, t));
  return t;
}

}  // namespace qel::json
