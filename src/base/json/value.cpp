/*
 * Reads typed values straight out of JSON text that is already validated, so it looks for ends and
 * delimiters without checking syntax again. A successful read, or a completed walk over a
 * container, notes in e_ where the value ends. The cursor uses that note to step to the next
 * sibling and scans over a value only when its end is still unknown. So const reads do change a
 * Value: e_ is a cache shared between the accessors and the cursor.
 */
#include "base/json/value.hpp"

#include <limits>

#include "base/json/scan.hpp"
#include "base/json/tokenizer.hpp"
#include "base/text.hpp"

namespace qel::json {

namespace {

// Appends text, with each byte of invalid UTF-8 replaced by U+FFFD.
void appendSanitized(std::string& out, std::string_view s) {
  // run is the start of the valid bytes not yet copied. They are appended only when an invalid
  // byte interrupts them or the input ends, so a well-formed string costs one append.
  std::size_t run = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t at = i;
    // A failed decode moves i by one byte, so the bytes E2 82 41 give two U+FFFD and then "A".
    if (text::decode(s, i) == text::kInvalid) {
      out.append(s.substr(run, at - run));
      out += "\xEF\xBF\xBD";
      run = i;
    }
  }
  out.append(s.substr(run));
}

char32_t readHex4(std::string_view s, std::size_t i) {
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 4) | static_cast<char32_t>(hexValue(s[i + k]));
  return v;
}

// The contents of a validated string token (with its quotes), escapes resolved; lone
// surrogates and invalid UTF-8 become U+FFFD.
void unescapeInto(std::string& out, std::string_view tok) {
  out.clear();
  std::string_view body = tok.substr(1, tok.size() - 2);
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    std::size_t esc = body.find('\\', i);
    if (esc == std::string_view::npos) esc = body.size();
    appendSanitized(out, body.substr(i, esc - i));
    if (esc == body.size()) break;
    // In bounds because a validated string cannot end in a lone backslash.
    char e = body[esc + 1];
    i = esc + 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t cp = readHex4(body, i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= body.size() && body[i] == '\\' &&
            body[i + 1] == 'u') {
          char32_t lo = readHex4(body, i + 2);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
        }
        text::appendUtf8(out, cp);  // a lone surrogate comes out as U+FFFD
        break;
      }
      default:
        out += e;
        break;  // " \ /
    }
  }
}

std::string_view wantName(Value::Kind k) {
  switch (k) {
    case Value::Kind::String:
      return "text";
    case Value::Kind::Number:
      return "integer";
    case Value::Kind::Array:
      return "list";
    default:
      return Value::kindName(k);
  }
}

}  // namespace

bool Value::isNull() const {
  if (kind() != Kind::Null) return false;
  if (e_ == nullptr) e_ = b_ + 4;
  return true;
}

// The view runs to the end of the whole text, not of this value; skipValue stops where the value
// does. The result is not cached here, callers do that.
std::size_t Value::endOffset() const {
  return scan::skipValue(std::string_view(b_, static_cast<std::size_t>(limit_ - b_)), 0);
}

std::string_view Value::raw() const {
  if (e_ == nullptr) e_ = b_ + endOffset();
  return std::string_view(b_, static_cast<std::size_t>(e_ - b_));
}

std::string_view Value::kindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "boolean";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "value";
}

Result<void> wrongKind(const Value& v, Value::Kind want) {
  return fail(errorf("cannot read {} into {}", Value::kindName(v.kind()), wantName(want)));
}

Result<std::string> Value::asString() const {
  std::string out;
  QEL_CHECK(readString(out));
  return out;
}

Result<void> Value::readString(std::string& out) const {
  if (kind() != Kind::String) return wrongKind(*this, Kind::String);
  const auto n = static_cast<std::size_t>(limit_ - b_);
  std::size_t i = scan::findPlainStop(b_, 1, n);
  // The first stop is the closing quote, so there is nothing to resolve. For "abc" i is 4: three
  // bytes are copied and the end is b_ + 5.
  if (i < n && b_[i] == '"') {
    out.assign(b_ + 1, i - 1);
    e_ = b_ + i + 1;
    return {};
  }
  i = scan::skipString(b_, 0, n);
  e_ = b_ + i;
  unescapeInto(out, std::string_view(b_, i));
  return {};
}

Result<std::int64_t> Value::asInt() const {
  if (kind() != Kind::Number) return fail(wrongKind(*this, Kind::Number).error());
  const char* p = b_;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  while (p < limit_ && *p >= '0' && *p <= '9') ++p;
  const char* end = p;
  auto shown = [&] {
    std::string_view r = raw();
    return r.size() <= 40 ? std::string(r) : std::string(r.substr(0, 40)) + "...";
  };
  // A fraction or an exponent: checked text has nothing else to follow the digits.
  if (end == digits || (end < limit_ && (*end == '.' || *end == 'e' || *end == 'E'))) {
    return fail(errorf("cannot read number {} into integer", shown()));
  }
  // Set only after the check above: for 1.5 the digits stop at the dot, and a cursor resuming
  // there would be inside the number.
  e_ = end;
  // Accumulate as a negative number: its range holds the smallest int64 as well.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (p = digits; p < end; ++p) {
    int d = *p - '0';
    // Tests v * 10 - d >= kMin without overflowing. Division truncates toward zero, which rounds a
    // negative bound up: after 922337203685477580 a digit 8 still passes, a 9 does not.
    if (v < (kMin + d) / 10) {
      return fail(errorf("cannot read number {} into integer: out of range", shown()));
    }
    v = v * 10 - d;
  }
  if (!negative) {
    // The smallest int64 has no positive counterpart, so 9223372036854775808 is accepted only with
    // a minus sign.
    if (v == kMin) {
      return fail(errorf("cannot read number {} into integer: out of range", shown()));
    }
    v = -v;
  }
  return v;
}

Result<bool> Value::asBool() const {
  if (kind() != Kind::Bool) return fail(wrongKind(*this, Kind::Bool).error());
  const bool t = *b_ == 't';
  if (e_ == nullptr) e_ = b_ + (t ? 4 : 5);
  return t;
}

Result<std::vector<Value>> Value::items() const {
  std::vector<Value> out;
  QEL_CHECK(forEachItem([&](std::size_t, const Value& v) -> Result<void> {
    (void)v.raw();  // the copy carries its end
    out.push_back(v);
    return {};
  }));
  return out;
}

Result<std::vector<Value::Member>> Value::members() const {
  std::vector<Member> out;
  QEL_CHECK(forEachMember([&](std::string_view k, const Value& v) -> Result<void> {
    (void)v.raw();  // the copy carries its end
    // The key is copied because its view may point into the cursor's buffer, which a later key can
    // overwrite.
    out.push_back({std::string(k), v});
    return {};
  }));
  return out;
}

// ---- Cursor ----

void Cursor::skipSpace() {
  while (p_ < limit_ && scan::isSpace(*p_)) ++p_;
}

void Cursor::pass(const Value& v) {
  // A null b_ marks the first call, when p_ is already inside the container. If the callback read
  // only a copy of v, v itself has no end and is scanned here.
  if (v.b_ != nullptr) p_ = v.e_ != nullptr ? v.e_ : v.b_ + v.endOffset();
}

bool Cursor::nextItem(Value& v) {
  pass(v);
  skipSpace();
  // Stepping over the bracket makes end() point just past the container, which forEachItem stores
  // as its end. An empty array ends here on the first call.
  if (p_ >= limit_ || *p_ == ']') {
    if (p_ < limit_) ++p_;
    return false;
  }
  if (*p_ == ',') {
    ++p_;
    skipSpace();
  }
  v = Value(p_, limit_);
  return true;
}

bool Cursor::nextMember(std::string_view& key, Value& v) {
  pass(v);
  skipSpace();
  if (p_ >= limit_ || *p_ == '}') {
    if (p_ < limit_) ++p_;
    return false;
  }
  if (*p_ == ',') {
    ++p_;
    skipSpace();
  }
  // Most keys are plain ASCII and are used where they stand.
  const auto n = static_cast<std::size_t>(limit_ - p_);
  std::size_t end = scan::findPlainStop(p_, 1, n);
  // A key without escapes is a view into the text; the other branch builds it in key_.
  if (end < n && p_[end] == '"') {
    key = std::string_view(p_ + 1, end - 1);
    ++end;
  } else {
    end = scan::skipString(p_, 0, n);
    unescapeInto(key_, std::string_view(p_, end));
    key = key_;
  }
  p_ += end;
  skipSpace();
  ++p_;  // the colon
  skipSpace();
  v = Value(p_, limit_);
  return true;
}

}  // namespace qel::json
