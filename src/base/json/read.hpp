#pragma once
// Lenient record reading, the program's one rule for reading the service's JSON.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json/check.hpp"
#include "base/json/value.hpp"
#include "base/text.hpp"

namespace qel::json {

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
[[gnu::always_inline]] inline bool keyIs(std::string_view member, std::string_view field) {
  // Inline: a large view asks this some twenty times per member. Names nearly always come as
  // the field is written, which a few word compares settle; folding case is for the rest, and
  // most names that differ do so in their first byte.
  if (member.size() != field.size()) return false;
  if (std::memcmp(member.data(), field.data(), field.size()) == 0) return true;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (member[i] != field[i] && fold(member[i]) != fold(field[i])) return false;
  }
  return true;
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
    // Read in place: a record can be large (a task with its subtasks).
    if (auto r = read(item, out.emplace_back()); !r) {
      out.pop_back();
      return fail(inItem(i, r.error()));
    }
    return {};
  });
}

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

// Parses a text and reads it into a T with the common reading rules (read found by ADL).
template <class T>
Result<T> decode(std::string_view text) {
  auto v = QEL_TRY(parse(text));
  T t{};
  QEL_CHECK(read(v, t));
  return t;
}

// The same for checked text, which is not scanned again.
template <class T>
Result<T> decode(const Checked& text) {
  auto v = QEL_TRY(parse(text));
  T t{};
  QEL_CHECK(read(v, t));
  return t;
}

}  // namespace qel::json
