#pragma once
// Small helpers shared by the fuzz targets.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/json/json.hpp"

namespace qel::fuzz {

// Reports a broken property and stops, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void broken(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void require(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) broken(what, detail);
}

// Splits the input at every NUL byte: the pieces are the arguments or fields a target needs,
// and the fuzzer learns the separator from the seeds.
inline std::vector<std::string> splitNul(std::string_view in) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = in.find('\0', start);
    if (end == std::string_view::npos) {
      out.emplace_back(in.substr(start));
      return out;
    }
    out.emplace_back(in.substr(start, end - start));
    start = end + 1;
  }
}

// An envelope as the client makes one: data checked, none when empty, and data that is not
// JSON the client's error naming the request.
inline Result<api::Envelope> envelope(std::string_view method, std::string_view path,
                                      std::string data, std::string meta = {}) {
  api::Envelope env{{}, std::move(meta)};
  if (data.empty()) return env;
  auto checked = json::check(std::move(data));
  if (!checked) {
    return fail(errorf("unexpected response from {} {} (HTTP 200): {}", method, path,
                       checked.error()));
  }
  env.Data = std::move(*checked);
  return env;
}

inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace qel::fuzz
