#pragma once
// Errors are values. An error has a message and zero or more causes (more than one for a
// joined error). Typed errors (Problem, Stale, ...) derive from Error; callers look for
// them through the whole chain with find<E>, the way an "as" check does.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qel {

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

// std::expected with the one difference that a Result nobody looks at does not compile
// (GCC 12's std::expected is not [[nodiscard]]; the build makes the warning an error).
// Ignoring one on purpose is spelled (void) with a reason beside it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, ErrorPtr> {
  using Base = std::expected<T, ErrorPtr>;

 public:
  using Base::Base;
  using Base::operator=;
  Result() = default;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};

class Error {
 public:
  virtual ~Error() = default;
  // The text the user sees.
  virtual std::string message() const = 0;
  // The wrapped errors, in order; empty for a leaf.
  virtual std::span<const ErrorPtr> causes() const { return {}; }
};

// A plain error: a text and the errors it wraps.
class TextError final : public Error {
 public:
  explicit TextError(std::string text, std::vector<ErrorPtr> causes = {})
      : text_(std::move(text)), causes_(std::move(causes)) {}
  std::string message() const override { return text_; }
  std::span<const ErrorPtr> causes() const override { return causes_; }

 private:
  std::string text_;
  std::vector<ErrorPtr> causes_;
};

// Several errors as one: the texts joined by line feeds, every error a cause.
class JoinedError final : public Error {
 public:
  explicit JoinedError(std::vector<ErrorPtr> errs) : errs_(std::move(errs)) {}
  std::string message() const override;
  std::span<const ErrorPtr> causes() const override { return errs_; }

 private:
  std::vector<ErrorPtr> errs_;
};

namespace detail {
inline void collectCauses(std::vector<ErrorPtr>&) {}
template <class A, class... Rest>
void collectCauses(std::vector<ErrorPtr>& out, const A& a, const Rest&... rest) {
  if constexpr (std::is_convertible_v<const A&, const ErrorPtr&>) {
    if (a) out.push_back(a);
  }
  collectCauses(out, rest...);
}
}  // namespace detail

}  // namespace qel

// An ErrorPtr formats as its message, so "{}" with an error argument is the "%w" of the
// message formats: the text includes the cause's text.
template <class E>
  requires std::is_base_of_v<qel::Error, E>
struct fmt::formatter<std::shared_ptr<const E>> : fmt::formatter<std::string_view> {
  auto format(const std::shared_ptr<const E>& e, fmt::format_context& ctx) const {
    std::string text = e ? e->message() : std::string("<nil>");
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};

namespace qel {

// errorf("unexpected task response: {}", err): formats the text; every ErrorPtr argument
// becomes a cause, which find<E> reaches. For a text without its cause pass err->message().
template <class... Args>
ErrorPtr errorf(fmt::format_string<Args...> f, Args&&... args) {
  std::vector<ErrorPtr> causes;
  detail::collectCauses(causes, args...);
  return std::make_shared<TextError>(fmt::format(f, std::forward<Args>(args)...),
                                     std::move(causes));
}

// A leaf error with a fixed text.
inline ErrorPtr newError(std::string text) { return std::make_shared<TextError>(std::move(text)); }

// Joins errors; nulls are skipped; no error left gives null.
ErrorPtr join(std::vector<ErrorPtr> errs);

// The first error of type E in the chain, depth-first, causes in order; null when none.
template <class E>
std::shared_ptr<const E> find(const ErrorPtr& err) {
  if (!err) return nullptr;
  if (auto hit = std::dynamic_pointer_cast<const E>(err)) return hit;
  for (const auto& c : err->causes()) {
    if (auto hit = find<E>(c)) return hit;
  }
  return nullptr;
}

// Whether the chain holds exactly this error value (sentinels like the help request).
bool is(const ErrorPtr& err, const ErrorPtr& target);

inline std::unexpected<ErrorPtr> fail(ErrorPtr e) { return std::unexpected(std::move(e)); }

}  // namespace qel

// QEL_TRY(expr): the value of a Result, or return its error from the enclosing function.
#define QEL_TRY(...)                                              \
  __extension__({                                                 \
    auto qel_try_r_ = (__VA_ARGS__);                              \
    if (!qel_try_r_) return ::qel::fail(qel_try_r_.error());      \
    std::move(*qel_try_r_);                                       \
  })

// QEL_CHECK(expr): return the error of a Result<void> (or any Result) if it failed.
#define QEL_CHECK(...)                                            \
  do {                                                            \
    if (auto qel_chk_r_ = (__VA_ARGS__); !qel_chk_r_)             \
      return ::qel::fail(qel_chk_r_.error());                     \
  } while (0)
