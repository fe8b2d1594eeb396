/*
 * Reads JSON values into strings, integers, booleans and optionals, and builds the errors that say
 * where reading failed. A failure travels outwards: readObject and the list reader in read.hpp
 * pass it to inMember or inItem, and each level puts its own step in front of the path.
 */
#include "base/json/read.hpp"

#include <fmt/format.h>

#include <memory>
#include <span>

namespace qel::json {

namespace {

// A reading error together with where in the document it happened ("tags[2].name").
class MemberError final : public Error {
 public:
  MemberError(std::string path, std::string text, std::vector<ErrorPtr> causes)
      : path_(std::move(path)), text_(std::move(text)), causes_(std::move(causes)) {}
  std::string message() const override {
    return fmt::format("member {}: {}", text::quote(path_), text_);
  }
  std::span<const ErrorPtr> causes() const override { return causes_; }

  // The same error one level further out.
  static ErrorPtr nest(std::string step, const ErrorPtr& err) {
    // When name fails in element 2 of tags, the path grows from name to [2].name to tags[2].name.
    // Text and causes carry over, so the result is one error, not a chain of them.
    if (auto m = std::dynamic_pointer_cast<const MemberError>(err)) {
      std::string path = std::move(step);
      if (m->path_.front() != '[') path += '.';
      path += m->path_;
      return std::make_shared<MemberError>(std::move(path), m->text_, m->causes_);
    }
    return std::make_shared<MemberError>(std::move(step), err->message(),
                                         std::vector<ErrorPtr>{err});
  }

 private:
  std::string path_, text_;
  std::vector<ErrorPtr> causes_;
};

}  // namespace

ErrorPtr inMember(std::string_view key, const ErrorPtr& err) {
  return MemberError::nest(std::string(key), err);
}

ErrorPtr inItem(std::size_t index, const ErrorPtr& err) {
  return MemberError::nest(fmt::format("[{}]", index), err);
}

Result<void> read(const Value& v, std::string& out) {
  if (v.isNull()) return {};
  return v.readString(out);
}

Result<void> read(const Value& v, std::int64_t& out) {
  // Null succeeds and keeps what out holds: after 5, a duplicate null still leaves 5. The optional
  // overloads empty theirs instead.
  if (v.isNull()) return {};
  out = QEL_TRY(v.asInt());
  return {};
}

Result<void> read(const Value& v, bool& out) {
  if (v.isNull()) return {};
  out = QEL_TRY(v.asBool());
  return {};
}

Result<void> read(const Value& v, std::optional<std::string>& out) {
  if (v.isNull()) {
    out.reset();
    return {};
  }
  // Checked before emplace, so that a value of the wrong kind leaves an empty optional empty.
  if (v.kind() != Value::Kind::String) return wrongKind(v, Value::Kind::String);
  if (!out) out.emplace();
  return v.readString(*out);
}

Result<void> read(const Value& v, std::optional<std::int64_t>& out) {
  if (v.isNull()) {
    out.reset();
    return {};
  }
  out = QEL_TRY(v.asInt());
  return {};
}

}  // namespace qel::json
