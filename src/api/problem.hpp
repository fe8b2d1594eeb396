#pragma once
// The service's problem-details error body as an error value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json/json.hpp"

namespace qel::api {

class Problem final : public Error {
 public:
  std::string Type;
  std::string Title;
  std::int64_t Status = 0;
  std::string Detail;
  std::string Code;
  // Field errors: key to the member's JSON text as sent; absent when the body had none.
  std::optional<std::map<std::string, std::string>> Errors;
  std::optional<std::int64_t> CurrentLockVersion;

  // Title (or the reason phrase of Status, or "HTTP N" for a status without one), ": Detail"
  // when it differs from Title, then one "\n  key: text" line per entry of Errors in key
  // order; each text of the service made visible (text::visible), so none adds a line.
  std::string message() const override;
  // 401 or 403.
  bool IsAuth() const { return Status == 401 || Status == 403; }
  // All seven members in declared order; absent errors and lock version as null.
  void writeJSON(json::Writer& w) const;
};

// Reads a problem body leniently (the common reading rules).
Result<void> read(const json::Value& v, Problem& p);

// The text of one entry of Errors: a string as is, a list joined by ", ", an object as
// "key: text" joined by "; " in key order, numbers in shortest form, true/false, "<nil>".
std::string errorText(const json::Value& v);

// The standard reason phrase of an HTTP status; empty for a status without one.
std::string_view reasonPhrase(int status);

}  // namespace qel::api
