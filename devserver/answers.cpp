// Success envelopes, problem bodies and request bodies.

#include <fmt/format.h>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

// Gives problem a title when its caller passes none; a status without a case reads "Error".
std::string_view reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 422:
      return "Unprocessable Entity";
    default:
      return "Error";
  }
}

}  // namespace

// Keeps repeated keys in query order, so tag[]=a&tag[]=b gives a, then b; a missing key gives an
// empty list.
std::vector<std::string> Call::values(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query) {
    if (k == key) out.push_back(v);
  }
  return out;
}

// The first match wins. A key present with an empty value returns an empty string, unlike a
// missing key.
std::optional<std::string> Call::value(std::string_view key) const {
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return std::nullopt;
}

Reply envelope(const Json& data, const Json* meta, int status) {
  Json doc;
  doc["data"] = data;
  if (meta != nullptr) doc["meta"] = *meta;
  Reply r;
  r.status = status;
  r.body = doc.dump();
  return r;
}

Reply noContent() {
  Reply r;
  r.status = 204;
  // A 204 answer carries no body, so the default JSON content type is dropped.
  r.contentType.clear();
  return r;
}

Reply problem(int status, std::string_view code, std::string_view title, std::string detail,
              Json errors, Json extra) {
  Json doc;
  doc["type"] = fmt::format("https://devserver.qel.invalid/problems/{}", code);
  doc["title"] = title.empty() ? reason(status) : title;
  doc["status"] = status;
  doc["detail"] = std::move(detail);
  doc["code"] = code;
  if (errors.is_object() && !errors.empty()) doc["errors"] = std::move(errors);
  if (extra.is_object()) {
    // Written last, so an extra member with the name of a standard one replaces it.
    for (auto& [k, v] : extra.items()) doc[k] = v;
  }
  Reply r;
  r.status = status;
  r.contentType = "application/problem+json";
  r.body = doc.dump();
  return r;
}

Reply notFound(std::string detail) {
  return problem(404, "not_found", "Not found", std::move(detail));
}

// The errors member maps the field to a list of messages, as in {"lock_version":["is required and
// must be an integer"]}.
Reply invalid(std::string_view code, std::string_view field, std::string message) {
  Json errors;
  errors[std::string(field)] = Json::array({std::move(message)});
  return problem(422, code, "Validation failed", "", std::move(errors));
}

Refusal parseBody(const Call& c, Json& out) {
  // With exceptions turned off, malformed text comes back as a discarded value. out is overwritten
  // even when the body is refused.
  out = Json::parse(c.body, nullptr, false);
  if (out.is_discarded()) {
    return problem(400, "invalid_json", "Malformed request body", "the body is not JSON");
  }
  if (!out.is_object()) {
    return problem(400, "invalid_json", "Malformed request body", "the body is not a JSON object");
  }
  return std::nullopt;
}

}  // namespace qel::devserver
