#include "base/error.hpp"

namespace qel {

std::string JoinedError::message() const {
  std::string out;
  for (const auto& e : errs_) {
    if (!out.empty()) out += '\n';
    out += e->message();
  }
  return out;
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
