/*
 * Runs the tokenizer over a value's raw text and passes what it reports, commas and colons aside,
 * to a ShapeCheck that judges it.
 */
#include "base/json/shape.hpp"

#include "base/json/members.hpp"
#include "base/json/tokenizer.hpp"

namespace qel::json {

namespace {

struct ShapeSink {
  ShapeCheck& check;
  const Tokenizer& tok;
  void open(char c) { check.open(c); }
  void close(char, bool) { check.close(); }
  // escaped() describes the last string token, which is still this key during the call.
  void key(std::string_view t) { check.key(t, tok.escaped()); }
  void string(std::string_view) { check.string(); }
  void scalar(std::string_view t) { check.scalar(t); }
  void comma() {}
  void colon() {}
};

}  // namespace

bool hasShape(const Value& v, const Shape& shape) {
  ShapeCheck check;
  check.start(shape);
  Tokenizer t(v.raw());
  ShapeSink sink{check, t};
  return t.run(sink) && check.fits();
}

// The view points into name_ and holds only until the next escaped key overwrites it.
std::string_view ShapeCheck::unescaped(std::string_view token) {
  // A key token of checked text always reads.
  name_ = *RootMembers::value(token.data(), token.data() + token.size()).asString();
  return name_;
}

// As reading a number into an integer decides it.
bool ShapeCheck::isInteger(std::string_view token) {
  return RootMembers::value(token.data(), token.data() + token.size()).asInt().has_value();
}

}  // namespace qel::json
