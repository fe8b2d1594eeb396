#pragma once
// The request log of the stand-in service in a form tests compare in one go.

#include <string>
#include <vector>

#include "devserver/server.hpp"

namespace qel::e2e {

// "METHOD /path" per request, in the order they arrived.
inline std::vector<std::string> calls(const devserver::Server& s) {
  std::vector<std::string> out;
  for (const auto& r : s.requests()) out.push_back(r.method + " " + r.path);
  return out;
}

// The bodies of the requests with this method, in order.
inline std::vector<std::string> bodies(const devserver::Server& s, const std::string& method) {
  std::vector<std::string> out;
  for (const auto& r : s.requests()) {
    if (r.method == method) out.push_back(r.body);
  }
  return out;
}

// How many requests were writes (anything but GET).
inline int writes(const devserver::Server& s) {
  int n = 0;
  for (const auto& r : s.requests()) n += r.method != "GET" ? 1 : 0;
  return n;
}

}  // namespace qel::e2e
