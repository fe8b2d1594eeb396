#include "base/error.hpp"

#include "base/text.hpp"

namespace qel {

std::string JoinedError::message() const {
  std::vector<std::string> texts;
  for (const auto& e : errs_) {
    auto m = e->message();
    // An error without text before the first with one adds no empty line.
    if (!m.empty() || !texts.empty()) texts.push_back(std::move(m));
  }
  return text::join(texts, "\n");
}

ErrorPtr join(std::vector<ErrorPtr> errs) {
  std::erase(errs, nullptr);
  if (errs.empty()) return nullptr;
  return std::make_shared<JoinedError>(std::move(errs));
}

bool is(const ErrorPtr& err, const ErrorPtr& target) {
  if (!err) return false;
  if (err == target) return true;
  for (const auto& c : err->causes()) {
    if (is(c, target)) return true;
  }
  return false;
}

}  // namespace qel
