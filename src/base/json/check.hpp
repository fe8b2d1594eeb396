#pragma once
// Checking JSON text, and the type that carries the proof: a Checked is made only by the
// code here, from text scanned whole (or written whole by the writer), so that a layer
// handed one reads, re-indents or prints it without scanning it again.

#include <fmt/format.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/value.hpp"

namespace qel::json {

// The deepest nesting of arrays and objects any entry point accepts. The text tools do not
// recurse, but everything that reads values does (records with nested subtasks, problem
// field errors), once per level: the limit keeps that within the stack of any build, with
// room to spare for real documents, which nest a few levels deep.
inline constexpr std::size_t kMaxDepth = 512;

// Checks that the text is exactly one JSON value (white space around it allowed).
Result<void> validate(std::string_view text);

// Text holding exactly one valid JSON value, or nothing at all (default-constructed: an
// envelope without data). Reading a Checked that holds nothing fails the way reading empty
// text does.
class Checked {
 public:
  Checked() = default;

  bool empty() const { return text().empty(); }
  std::string_view text() const { return std::string_view(text_).substr(from_); }
  // Laid out already as reindent lays text out: printed as it stands.
  bool indented() const { return indented_; }
  operator std::string_view() const { return text(); }
  // The text moved out; this holds nothing afterwards.
  std::string release() && {
    text_.erase(0, from_);
    from_ = 0;
    return std::move(text_);
  }

  friend bool operator==(const Checked& a, std::string_view b) { return a.text() == b; }

 private:
  friend Result<Checked> check(std::string text);
  friend Checked cut(std::string&& doc, const Value& part);
  friend class Writer;
  friend class IndentedArray;
  explicit Checked(std::string text, bool indented = false)
      : text_(std::move(text)), indented_(indented) {}
  Checked(std::string text, std::size_t from) : text_(std::move(text)), from_(from) {}
  std::string text_;
  // Where the text starts in text_: a value cut out of a large document keeps the bytes
  // before it rather than moving megabytes to the front.
  std::size_t from_ = 0;
  bool indented_ = false;
};

// The text, once validated.
Result<Checked> check(std::string text);

// One value of a parsed document as a Checked of its own. part must be a value read from doc:
// when it is most of doc, doc itself is kept, cut after it and held from its start, instead
// of being copied (a view's data is nearly all of a body of many megabytes).
Checked cut(std::string&& doc, const Value& part);

// The root value without scanning the text again (white space around it trimmed off).
Result<Value> parse(const Checked& text);

// Checks a text on a thread of its own while the text is being written into storage that does
// not move, so that a body of many megabytes has been checked by the time its last byte
// arrives rather than only afterwards. The result is what parse(text, members) gives.
class Follower {
 public:
  // When the check has caught up with the writing, it waits for this many more bytes (or the
  // end) before it goes on: a few hundred wake-ups for a body of many megabytes.
  static constexpr std::size_t kStep = 64u << 10;

  explicit Follower(std::size_t step = kStep);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Starts checking the text being written at data. False when no thread is to be had, or
  // the machine has a single core (checking afterwards costs the same there).
  bool start(const char* data);
  bool started() const;
  // The first size bytes of the text are written.
  void grow(std::size_t size);
  // Ends the check and drops it: before the storage moves or is freed.
  void stop();
  // Once the text is whole: waits for the check and gives what parse(text, members) would,
  // when the check followed this very text; nothing when it did not (not started, stopped,
  // or other storage).
  std::optional<Result<Value>> finish(std::string_view text, std::vector<Value::Member>& members);

 private:
  struct State;
  std::size_t step_;
  std::unique_ptr<State> s_;
};

}  // namespace qel::json

template <>
struct fmt::formatter<qel::json::Checked> : fmt::formatter<std::string_view> {
  auto format(const qel::json::Checked& c, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(std::string_view(c), ctx);
  }
};
