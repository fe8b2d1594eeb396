#pragma once
// What a record reader accepts of a value, judged from its tokens while the text is checked.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace qel::json {

// The kinds a reader accepts at one place of a value: null everywhere, numbers only as
// integers in range. An object's members are named by a function that gives the shape of
// the member called name (unescaped), or kAnything for one the reader passes over.
struct Shape {
  enum class Kind : unsigned char { Anything, String, Integer, Boolean, Array, Object };
  Kind kind = Kind::Anything;
  const Shape* item = nullptr;                              // an Array's elements
  const Shape* (*member)(std::string_view name) = nullptr;  // an Object's members
};

inline constexpr Shape kAnything{};

// Whether a value of checked text has the shape.
bool hasShape(const Value& v, const Shape& shape);

// Judges one value at a time from the tokens of checked text, as the tokenizer reports them:
// the follower judges each element of a list this way as it passes it, so that a reader need
// not walk it again to know it reads.
class ShapeCheck {
 public:
  ShapeCheck() { open_.reserve(16); }

  // A value of this shape starts with the next token.
  void start(const Shape& shape) {
    open_.clear();
    next_ = &shape;
    skip_ = 0;
    fits_ = true;
  }
  // Once the value has ended.
  bool fits() const { return fits_; }

  void open(char c) {
    if (skip_ != 0) {
      ++skip_;
      return;
    }
    const Shape* s = expected();
    if (s->kind == Shape::Kind::Anything) {
      skip_ = 1;
    } else if (s->kind == (c == '{' ? Shape::Kind::Object : Shape::Kind::Array)) {
      open_.push_back(s);
    } else {
      fail();
    }
  }
  void close() {
    if (skip_ != 0) {
      --skip_;
    } else {
      open_.pop_back();
    }
  }
  // escaped: whether the token holds an escape (the tokenizer knows).
  void key(std::string_view token, bool escaped) {
    if (skip_ != 0) return;
    next_ = open_.back()->member(escaped ? unescaped(token)
                                         : std::string_view(token.data() + 1, token.size() - 2));
  }
  void string() {
    if (skip_ != 0) return;
    const Shape::Kind k = expected()->kind;
    if (k != Shape::Kind::Anything && k != Shape::Kind::String) fail();
  }
  void scalar(std::string_view token) {
    if (skip_ != 0 || token[0] == 'n') return;
    switch (expected()->kind) {
      case Shape::Kind::Anything:
        return;
      case Shape::Kind::Boolean:
        if (token[0] == 't' || token[0] == 'f') return;
        break;
      case Shape::Kind::Integer:
        if (shortInteger(token) || (token[0] != 't' && token[0] != 'f' && isInteger(token))) {
          return;
        }
        break;
      default:
        break;
    }
    fail();
  }

 private:
  const Shape* expected() const {
    if (!open_.empty() && open_.back()->kind == Shape::Kind::Array) return open_.back()->item;
    return next_;
  }
  // Nothing more of the value is looked at: deeper than any text may nest.
  void fail() {
    fits_ = false;
    skip_ = std::size_t{1} << 40;
  }
  // Up to eighteen digits, with or without a minus: always in range.
  static bool shortInteger(std::string_view token) {
    std::size_t i = token[0] == '-' ? 1 : 0;
    if (token.size() - i > 18 || token.size() == i) return false;
    for (; i < token.size(); ++i) {
      if (token[i] < '0' || token[i] > '9') return false;
    }
    return true;
  }
  std::string_view unescaped(std::string_view token);
  static bool isInteger(std::string_view token);

  std::vector<const Shape*> open_;  // the containers of the value open at this token
  const Shape* next_ = &kAnything;  // of the next value in an object, or of the value itself
  std::size_t skip_ = 0;            // containers deep inside one that is not judged
  bool fits_ = true;
  std::string name_;
};

}  // namespace qel::json
