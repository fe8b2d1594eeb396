/*
 * Sends test requests to a running server over real HTTP and flattens each reply into an Answer.
 * SetUp seeds the state and then starts the server, after which the verb helpers choose a token
 * and hand over to send. Looking up a version goes straight to the server object, with no request
 * involved.
 */
#include "devserver/fixture.hpp"

#include <httplib.h>

namespace qel::devserver::testing {

std::string Answer::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (sameFolded(k, name)) return v;
  }
  return "";
}

Answer send(const std::string& url, const std::string& method, const std::string& path,
            const std::string& token, const std::string& body) {
  httplib::Client cli(url);
  cli.set_url_encode(false);
  cli.set_read_timeout(10, 0);
  httplib::Request req;
  req.method = method;
  req.path = path;
  if (!token.empty()) req.headers.emplace("Authorization", "Bearer " + token);
  if (!body.empty()) {
    req.body = body;
    req.headers.emplace("Content-Type", "application/json");
  }
  auto res = cli.send(req);
  Answer a;
  // No reply came at all. Status -1 cannot be mistaken for an HTTP status, and raw carries the
  // reason into assertion messages.
  if (!res) {
    a.status = -1;
    a.raw = httplib::to_string(res.error());
    return a;
  }
  a.status = res->status;
  a.raw = res->body;
  a.contentType = res->get_header_value("Content-Type");
  for (const auto& [k, v] : res->headers) a.headers.emplace_back(k, v);
  // With exceptions off, an empty 204 body or plain text gives a discarded value instead of
  // throwing.
  a.body = Json::parse(a.raw, nullptr, false);
  return a;
}

void DevServerTest::SetUp() {
  server.with([&](State& st) { static_cast<Standard&>(*this) = seedStandard(st); });
  auto started = server.start();
  ASSERT_TRUE(started) << started.error();
}

Answer DevServerTest::get(const std::string& path, const std::string& token) {
  // Empty means alice, so a request without a token has to go through send directly.
  return send(server.url(), "GET", path, token.empty() ? aliceToken : token);
}

Answer DevServerTest::post(const std::string& path, const Json& body, const std::string& token) {
  return send(server.url(), "POST", path, token.empty() ? aliceToken : token, body.dump());
}

Answer DevServerTest::patch(const std::string& path, const Json& body, const std::string& token) {
  return send(server.url(), "PATCH", path, token.empty() ? aliceToken : token, body.dump());
}

Answer DevServerTest::del(const std::string& path, const Json& body, const std::string& token) {
  // A nullptr body dumps to the four characters null, so it still goes out as JSON.
  return send(server.url(), "DELETE", path, token.empty() ? aliceToken : token, body.dump());
}

int64_t DevServerTest::version(const std::string& ref) {
  auto t = server.task(ref);
  return t ? t->lockVersion : -1;
}

std::vector<int64_t> DevServerTest::numbers(const Json& tasks) {
  std::vector<int64_t> out;
  for (const auto& t : tasks) out.push_back(t["number"].get<int64_t>());
  return out;
}

}  // namespace qel::devserver::testing
