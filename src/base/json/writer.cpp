/*
 * Builds a compact JSON document by appending to one string. Every key and value first passes
 * through separate(), which decides from a stack of open containers whether a comma is due, and
 * the end calls pop that stack. Errors do not interrupt a chain of calls: the first one is kept
 * and take() returns it in place of the document.
 */
#include "base/json/writer.hpp"

#include <fmt/format.h>

#include <cassert>

#include "base/json/check.hpp"
#include "base/json/compact.hpp"
#include "base/json/scan.hpp"
#include "base/text.hpp"

namespace qel::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void appendString(std::string& out, std::string_view s, Html html) {
  // The tables mark bytes that are copied unchanged. Bytes from 0x80 up are left out so that they
  // reach decode; 0x7F is in, as JSON does not require escaping it.
  static constexpr auto kPlain =
      scan::makeTable([](int c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; });
  static constexpr auto kPlainHtml = scan::makeTable([](int c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  });
  const auto& plain = html == Html::Escape ? kPlainHtml : kPlain;
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (plain[b]) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.append(s.substr(run, i - run));
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      run = ++i;
      continue;
    }
    std::size_t at = i;
    char32_t cp = text::decode(s, i);
    if (cp == text::kInvalid) {
      out.append(s.substr(run, at - run));
      out += "\\ufffd";
      run = i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Line and paragraph separators end lines in JavaScript: always escaped.
      out.append(s.substr(run, at - run));
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      run = i;
    }
  }
  // Valid non-ASCII text never ends a run, so it is copied as it stands, here or before the next
  // escape.
  out.append(s.substr(run));
  out += '"';
}

// A value after a key takes no comma, as the key's own call already placed it. Inside a container
// all but the first element get one: 1 and 2 in an array give [1,2].
void Writer::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

// A misuse of the writer is a bug of the caller; it is kept as the writer's error rather than
// producing a broken document.
bool Writer::closable() {
  if (first_.empty() || afterKey_) {
    // With asserts enabled the program stops here. Without them the closing bracket is left out
    // and the error waits for take().
    assert(false && "JSON writer: end without a matching begin, or right after a key");
    if (!err_) err_ = newError("unbalanced JSON document");
    return false;
  }
  return true;
}

Writer& Writer::beginObject() {
  // Must come before the push: the comma belongs to the enclosing container, not to the new one.
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

Writer& Writer::endObject() {
  if (!closable()) return *this;
  // The parent's flag was already cleared when this container began, so the next sibling gets its
  // comma.
  first_.pop_back();
  out_ += '}';
  return *this;
}

Writer& Writer::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

Writer& Writer::endArray() {
  if (!closable()) return *this;
  first_.pop_back();
  out_ += ']';
  return *this;
}

Writer& Writer::key(std::string_view k) {
  separate();
  appendString(out_, k, html_);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  separate();
  appendString(out_, s, html_);
  return *this;
}

Writer& Writer::integer(std::int64_t v) {
  separate();
  out_ += fmt::format_int(v).c_str();
  return *this;
}

Writer& Writer::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::string(const std::optional<std::string>& s) {
  return s ? string(std::string_view(*s)) : null();
}

Writer& Writer::raw(std::string_view json) {
  separate();
  if (auto r = compactInto(out_, json, html_); !r) {
    out_ += "null";
    // Only the first error is kept; once it is set, take() no longer gives out the text.
    if (!err_) err_ = errorf("invalid raw JSON: {}", r.error());
  }
  return *this;
}

Writer& Writer::raw(const Value& v) {
  // Checked text may still hold <, > or &, so HTML mode goes through the text overload, which
  // applies the escaping.
  if (html_ == Html::Escape) return raw(v.raw());
  separate();
  compactInto(out_, v);
  return *this;
}

Result<std::string> Writer::take() {
  if (!err_ && (!first_.empty() || afterKey_)) err_ = newError("unfinished JSON document");
  if (err_) return fail(err_);
  // The buffer is moved out, so the document can be taken once.
  return std::move(out_);
}

Result<Checked> Writer::takeChecked() {
  return Checked(QEL_TRY(take()));
}

}  // namespace qel::json
