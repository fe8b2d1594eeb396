#include "api/client.hpp"

#include "base/json/json.hpp"
#include "base/text.hpp"
#include "base/url.hpp"

namespace qel::api {

namespace {

using namespace std::chrono_literals;

// The envelope's data and meta, kept as the text the service sent.
Result<Envelope> decodeEnvelope(std::string body, json::Follower& follower) {
  // The members as the check met them: data, nearly all of a large body, is not walked
  // over again to reach meta.
  std::vector<json::Value::Member> members;
  auto followed = follower.finish(body, members);
  auto root = QEL_TRY(followed ? std::move(*followed) : json::parse(body, members));
  if (root.kind() != json::Value::Kind::Object) {
    return fail(json::wrongKind(root, json::Value::Kind::Object).error());
  }
  std::optional<json::Value> data;
  std::string_view meta;
  for (const auto& [k, v] : members) {
    if (json::keyIs(k, "data")) {
      data = v;
    } else if (json::keyIs(k, "meta")) {
      meta = v.raw();
    }
  }

  Envelope env;
  env.Meta = std::string(meta);
  if (data) env.Data = json::cut(std::move(body), *data);
  return env;
}

}  // namespace

Result<Envelope> Client::Do(std::string_view method, std::string_view path, const Query& query,
                            const std::optional<std::string>& body) const {
  return exchange(method, path, query, body, nullptr);
}

Result<Envelope> Client::exchange(std::string_view method, std::string_view path,
                                  const Query& query, const std::optional<std::string>& body,
                                  json::Elements* each) const {
  std::string target = BaseURL;
  target += path;
  if (!query.empty()) {
    target += '?';
    target += encodeQuery(query);
  }
  QEL_CHECK(url::parse(target));
  if (!HTTPClient) return fail(newError("API client has no HTTP transport"));

  // Declared before the follower, which may still be reading its body: members and locals
  // go in the reverse order, so the follower stops before the body is freed, whichever way
  // this returns.
  HttpResponse resp;
  json::Follower follower;
  if (each != nullptr) follower.each("data", *each);
  HttpRequest req;
  req.follow = &follower;
  req.received = Receiving;
  req.method = std::string(method);
  req.url = std::move(target);
  req.headers.emplace_back("Accept", "application/json, application/problem+json");
  req.headers.emplace_back("Authorization", "Bearer " + Token);
  if (!UserAgent.empty()) req.headers.emplace_back("User-Agent", UserAgent);
  if (body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = *body;
  }

  resp = QEL_TRY(HTTPClient->send(req));
  if (resp.status >= 400) return fail(decodeProblem(resp.status, resp.body));
  if (resp.status == 204 || text::trimSpace(resp.body).empty()) return Envelope{};
  auto env = decodeEnvelope(std::move(resp.body), follower);
  if (!env) {
    return fail(errorf("unexpected response from {} {} (HTTP {}): {}", method, path, resp.status,
                       env.error()));
  }
  return env;
}

Result<void> checkRedirect(const url::URL& target) {
  if (target.scheme == "http" && !url::isLoopbackHost(target.hostname())) {
    return fail(
        errorf("refusing the redirect to {}: it would travel unencrypted (http:// only "
               "for localhost, 127.0.0.1 or ::1)",
               text::quote(target.redacted())));
  }
  return {};
}

std::shared_ptr<Client> New(std::string baseURL, std::string token, std::string userAgent) {
  while (!baseURL.empty() && baseURL.back() == '/') baseURL.pop_back();
  auto c = std::make_shared<Client>();
  c->BaseURL = std::move(baseURL);
  c->Token = std::move(token);
  c->UserAgent = std::move(userAgent);
  c->HTTPClient = newTransport(30s);
  return c;
}

std::string TaskPath(std::string_view ref) {
  return "/api/v1/tasks/" + escapePathSegment(ref);
}

std::string escapePathSegment(std::string_view s) {
  // "." and ".." are escaped too: left as they are, any step that normalises the path
  // (libcurl, a proxy, the service's router) would take them for the current or parent
  // folder, and the request would reach another resource.
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  return url::escape(s, url::Part::PathSegment);
}

std::string encodeQuery(const Query& q) {
  std::string out;
  for (const auto& [key, values] : q) {
    auto k = url::escape(key, url::Part::QueryComponent);
    for (const auto& v : values) {
      if (!out.empty()) out += '&';
      out += k;
      out += '=';
      out += url::escape(v, url::Part::QueryComponent);
    }
  }
  return out;
}

std::shared_ptr<const Problem> decodeProblem(int status, std::string_view body) {
  auto p = std::make_shared<Problem>();
  auto ok = [&]() -> Result<void> {
    auto v = QEL_TRY(json::parse(body));
    return read(v, *p);
  }();
  if (!ok || (p->Title.empty() && p->Detail.empty())) {
    p = std::make_shared<Problem>();
    p->Title = std::string(reasonPhrase(status));
  }
  p->Status = status;
  return p;
}

}  // namespace qel::api
