#pragma once
// The one place where qel speaks HTTP to the service: the Client, through a Transport
// (http.hpp).

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http.hpp"
#include "api/problem.hpp"
#include "base/error.hpp"
#include "base/json/check.hpp"

namespace qel::api {

// Query parameters: sorted keys, each with its values in order.
using Query = std::map<std::string, std::vector<std::string>>;

// The success body: data and meta as the exact JSON text the service sent (empty when
// absent). Both empty: a response without content.
struct Envelope {
  // Checked as part of the whole body: readers of a view of many megabytes do not scan it again.
  json::Checked Data;
  std::string Meta;
};

// The two request interfaces the layers above reach the service through; the Client
// satisfies both and tests substitute their own. Views are fetched through a Source
// (views::Source), the taxonomy sends through a Doer (taxonomy::Doer).
class Source {
 public:
  virtual ~Source() = default;
  // path is absolute under the base URL.
  virtual Result<Envelope> Get(std::string_view path, const Query& query) = 0;
  // The same, with the elements of a data list handed to each, on another thread, as the
  // check of a large body passes them. A source that does not check while receiving hands
  // none.
  virtual Result<Envelope> GetEach(std::string_view path, const Query& query,
                                   json::Elements& each) {
    (void)each;
    return Get(path, query);
  }
};

class Doer {
 public:
  virtual ~Doer() = default;
  // body is JSON text, or none for no body.
  virtual Result<Envelope> Do(std::string_view method, std::string_view path, const Query& query,
                              const std::optional<std::string>& body) = 0;
};

class Client final : public Source, public Doer {
 public:
  std::string BaseURL;
  std::string Token;
  std::string UserAgent;
  std::shared_ptr<Transport> HTTPClient;
  // When set, told how much of a response body has arrived, as it arrives.
  std::function<void(std::size_t)> Receiving;

  // path begins with /api/v1/; body is JSON text or none.
  Result<Envelope> Do(std::string_view method, std::string_view path, const Query& query,
                      const std::optional<std::string>& body) const;
  Result<Envelope> Get(std::string_view path, const Query& query) const {
    return Do("GET", path, query, std::nullopt);
  }
  Result<Envelope> GetEach(std::string_view path, const Query& query, json::Elements& each) const {
    return exchange("GET", path, query, std::nullopt, &each);
  }

  // As a Source and a Doer: the same requests.
  Result<Envelope> Do(std::string_view method, std::string_view path, const Query& query,
                      const std::optional<std::string>& body) override {
    return std::as_const(*this).Do(method, path, query, body);
  }
  Result<Envelope> Get(std::string_view path, const Query& query) override {
    return std::as_const(*this).Get(path, query);
  }
  Result<Envelope> GetEach(std::string_view path, const Query& query,
                           json::Elements& each) override {
    return std::as_const(*this).GetEach(path, query, each);
  }

 private:
  Result<Envelope> exchange(std::string_view method, std::string_view path, const Query& query,
                            const std::optional<std::string>& body, json::Elements* each) const;
};

// Trims trailing '/' from the base URL; the client gets its own transport with a total
// time-out of 30 seconds per request.
std::shared_ptr<Client> New(std::string baseURL, std::string token, std::string userAgent);

// "/api/v1/tasks/" + the reference escaped as one path segment.
std::string TaskPath(std::string_view ref);

// One URL path segment, escaped: letters, digits and -_.~$&+:=@ stay,
// every other byte becomes %XX with upper-case hex.
std::string escapePathSegment(std::string_view s);

// key=value pairs, keys sorted, joined by &, escaped for a query (space as +).
std::string encodeQuery(const Query& q);

// The problem of a refused request (status >= 400).
std::shared_ptr<const Problem> decodeProblem(int status, std::string_view body);

}  // namespace qel::api
