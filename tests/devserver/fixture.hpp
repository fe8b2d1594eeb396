#pragma once
// The stand-in service on loopback with a small fixture, and a plain HTTP client to talk to it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "devserver/server.hpp"
#include "devserver/standard.hpp"

namespace qel::devserver::testing {

using Json = nlohmann::ordered_json;

struct Answer {
  int status = 0;
  std::string raw;
  Json body;  // discarded when raw is not JSON
  std::string contentType;
  std::string header(const std::string& name) const;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Sends requests as written: the path is not re-encoded.
Answer send(const std::string& url, const std::string& method, const std::string& path,
            const std::string& token, const std::string& body = "");

// The standard fixture (devserver/standard.hpp) on a running server; its ids are members.
class DevServerTest : public ::testing::Test, protected Standard {
 protected:
  void SetUp() override;

  Answer get(const std::string& path, const std::string& token = "");
  Answer post(const std::string& path, const Json& body, const std::string& token = "");
  Answer patch(const std::string& path, const Json& body, const std::string& token = "");
  Answer del(const std::string& path, const Json& body, const std::string& token = "");
  // The lock version of a task as the service has it now.
  int64_t version(const std::string& ref);
  // Numbers of the tasks in a JSON array of tasks.
  static std::vector<int64_t> numbers(const Json& tasks);

  Server server;
};

}  // namespace qel::devserver::testing
