#pragma once
// Reading checked JSON text in place: a Value is a view of one value inside a text that
// outlives it, and only the checker and the reader make one, so its text is always valid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace qel::json {

class Checked;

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
  friend Result<Value> parse(const Checked& text);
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

}  // namespace qel::json
