#pragma once
// An answer for the stand-in service to give instead of its own.

#include <string>

#include "devserver/server.hpp"

namespace qel::e2e {

// The next request with this method and path prefix gets this status and body (a problem
// body unless contentType says otherwise).
inline devserver::Injection answer(std::string method, std::string pathPrefix, int status,
                                   std::string body = "",
                                   std::string contentType = "application/problem+json") {
  devserver::Injection a;
  a.method = std::move(method);
  a.pathPrefix = std::move(pathPrefix);
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

}  // namespace qel::e2e
