#include "base/json/value.hpp"

#include <limits>

#include "base/json/scan.hpp"
#include "base/json/tokenizer.hpp"
#include "base/text.hpp"

namespace qel::json {

namespace {

// Appends text, with each byte of invalid UTF-8 replaced by U+FFFD.
void appendSanitized(std::string& out, std::string_view s) {
  std::size_t run = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t at = i;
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

// The member name as a key: unescaped only when it needs it.
void keyInto(std::string& out, std::string_view tok) {
  std::string_view body = tok.substr(1, tok.size() - 2);
  for (char c : body) {
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      unescapeInto(out, tok);
      return;
    }
  }
  out.assign(body);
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

Value::Kind Value::kind() const {
  if (raw_.empty()) return Kind::Null;
  switch (raw_.front()) {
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
  if (kind() != Kind::String) return fail(wrongKind(*this, Kind::String).error());
  std::string out;
  unescapeInto(out, raw_);
  return out;
}

Result<std::int64_t> Value::asInt() const {
  if (kind() != Kind::Number) return fail(wrongKind(*this, Kind::Number).error());
  std::string_view digits = raw_;
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  auto shown = [&] {
    return raw_.size() <= 40 ? std::string(raw_) : std::string(raw_.substr(0, 40)) + "...";
  };
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return fail(errorf("cannot read number {} into integer", shown()));
  }
  // Accumulate as a negative number: its range holds the smallest int64 as well.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    int d = c - '0';
    if (v < (kMin + d) / 10) {
      return fail(errorf("cannot read number {} into integer: out of range", shown()));
    }
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == kMin) {
      return fail(errorf("cannot read number {} into integer: out of range", shown()));
    }
    v = -v;
  }
  return v;
}

Result<bool> Value::asBool() const {
  if (kind() != Kind::Bool) return fail(wrongKind(*this, Kind::Bool).error());
  return raw_.front() == 't';
}

Result<std::vector<Value>> Value::items() const {
  std::vector<Value> out;
  QEL_CHECK(forEachItem([&](std::size_t, const Value& v) -> Result<void> {
    out.push_back(v);
    return {};
  }));
  return out;
}

Result<std::vector<Value::Member>> Value::members() const {
  std::vector<Member> out;
  QEL_CHECK(forEachMember([&](std::string_view k, const Value& v) -> Result<void> {
    out.push_back({std::string(k), v});
    return {};
  }));
  return out;
}

// ---- Cursor ----

void Cursor::skipSpace() {
  while (i_ < s_.size() && scan::isSpace(s_[i_])) ++i_;
}

bool Cursor::nextItem(Value& v) {
  skipSpace();
  if (i_ >= s_.size() || s_[i_] == ']') return false;
  if (s_[i_] == ',') {
    ++i_;
    skipSpace();
  }
  std::size_t end = scan::skipValue(s_, i_);
  v = Value(s_.substr(i_, end - i_));
  i_ = end;
  return true;
}

bool Cursor::nextMember(std::string& key, Value& v) {
  skipSpace();
  if (i_ >= s_.size() || s_[i_] == '}') return false;
  if (s_[i_] == ',') {
    ++i_;
    skipSpace();
  }
  std::size_t end = scan::skipString(s_.data(), i_, s_.size());
  keyInto(key, s_.substr(i_, end - i_));
  i_ = end;
  skipSpace();
  ++i_;  // the colon
  skipSpace();
  end = scan::skipValue(s_, i_);
  v = Value(s_.substr(i_, end - i_));
  i_ = end;
  return true;
}

}  // namespace qel::json
