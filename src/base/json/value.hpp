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

// The deepest nesting of arrays and objects any entry point accepts. The text tools do not
// recurse, but everything that reads values does (records with nested subtasks, problem
// field errors), once per level: the limit keeps that within the stack of any build, with
// room to spare for real documents, which nest a few levels deep.
inline constexpr std::size_t kMaxDepth = 512;

class Checked;

// A read-only view of one validated JSON value inside a text that outlives it. Accessors
// scan the text on demand, so reading needs no tree and no copies. A value met while walking
// its container starts without a known end: reading it finds the end, so the walk goes on
// from there and each byte of a record is read once; raw() finds the end if nothing has yet.
class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Kind kind() const {
    if (b_ == e_) return Kind::Null;
    switch (*b_) {
      case 'n':
        return Kind::Null;
      case 't':
      case 'f':
        return Kind::Bool;
      case '"':
        return Kind::String;
      case '[':
        return Kind::Array;
      case '{':
        return Kind::Object;
      default:
        return Kind::Number;
    }
  }
  bool isNull() const;
  // The exact text of the value as it stands in the source.
  std::string_view raw() const;
  // Where the value starts in the source, its end found or not.
  const char* begin() const { return b_; }

  // Typed reads; a value of another kind is an error naming what was found ("cannot read
  // number into text"). asString resolves escapes (surrogate pairs joined; lone surrogates
  // and invalid UTF-8 become U+FFFD). asInt takes only an integer literal in int64 range:
  // 1.0, 1e3 and 2^63 are errors.
  Result<std::string> asString() const;
  // The same into out, whose storage is reused.
  Result<void> readString(std::string& out) const;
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
  friend Result<Value> parse(std::string_view text, std::vector<Member>& members);
  friend Result<Value> parse(const Checked& text);
  friend class Cursor;
  friend struct RootMembers;
  explicit Value(std::string_view raw)
      : b_(raw.data()), e_(raw.data() + raw.size()), limit_(raw.data() + raw.size()) {}
  // A value starting at b whose end is not known yet; limit is the end of the whole text.
  Value(const char* b, const char* limit) : b_(b), limit_(limit) {}
  std::size_t endOffset() const;

  const char* b_ = nullptr;
  mutable const char* e_ = nullptr;  // null while unknown (b_ is never null then)
  const char* limit_ = nullptr;
};

struct Value::Member {
  std::string key;
  Value value;
};

// Validates the text and gives its root value (white space around it trimmed off).
Result<Value> parse(std::string_view text);
// The same; when the root is an object, also its members as the check met them (keys
// unescaped, each value's end known), so that a member of many megabytes is not walked over
// a second time to reach the next.
Result<Value> parse(std::string_view text, std::vector<Value::Member>& members);

// Internal walk over the elements or members of a validated container; used by the
// templates below. Each call first moves past the value it gave last time (already read,
// or skipped now).
class Cursor {
 public:
  explicit Cursor(const Value& container)
      : p_(container.b_ + 1), limit_(container.limit_) {}
  // Next element of an array; false at the end.
  bool nextItem(Value& v);
  // Next member of an object; the key stays valid until the next call. False at the end.
  bool nextMember(std::string_view& key, Value& v);
  // After the last element or member: the end of the container.
  const char* end() const { return p_; }

 private:
  void pass(const Value& v);
  void skipSpace();
  const char* p_;
  const char* limit_;
  std::string key_;  // a key that needed unescaping
};

Result<void> wrongKind(const Value& v, Value::Kind want);

template <class F>
Result<void> Value::forEachItem(F&& f) const {
  if (kind() != Kind::Array) return wrongKind(*this, Kind::Array);
  Cursor c(*this);
  Value v;
  std::size_t i = 0;
  while (c.nextItem(v)) {
    QEL_CHECK(f(i++, v));
  }
  e_ = c.end();
  return {};
}

template <class F>
Result<void> Value::forEachMember(F&& f) const {
  if (kind() != Kind::Object) return wrongKind(*this, Kind::Object);
  Cursor c(*this);
  std::string_view key;
  Value v;
  while (c.nextMember(key, v)) {
    QEL_CHECK(f(key, v));
  }
  e_ = c.end();
  return {};
}

}  // namespace qel::json
