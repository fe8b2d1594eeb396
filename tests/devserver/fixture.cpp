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
  if (!res) {
    a.status = -1;
    a.raw = httplib::to_string(res.error());
    return a;
  }
  a.status = res->status;
  a.raw = res->body;
  a.contentType = res->get_header_value("Content-Type");
  for (const auto& [k, v] : res->headers) a.headers.emplace_back(k, v);
  a.body = Json::parse(a.raw, nullptr, false);
  return a;
}

void DevServerTest::SetUp() {
  server.with([&](State& st) {
    st.setToday("2026-03-10");
    alice = st.addUser("alice@example.com", "Alice");
    bob = st.addUser("bob@example.com", "Bob");
    vic = st.addUser("vic@example.com", "Vic");
    inboxId = st.addWorkspace("inbox", "Inbox", "personal", alice);
    teamId = st.addWorkspace("team", "Team");
    sideId = st.addWorkspace("side", "Side project");
    st.addMember("team", alice, Role::admin);
    st.addMember("team", bob, Role::member);
    st.addMember("team", vic, Role::viewer);
    st.addMember("side", alice, Role::admin);
    aliceToken = st.addToken(alice);
    aliceReadOnly = st.addToken(alice, {"tasks:read"});
    bobToken = st.addToken(bob);
    vicToken = st.addToken(vic);

    urgentTag = st.addTag("team", "urgent", "#d73a4a");
    homeTag = st.addTag("inbox", "home");
    projects = st.addCategory("team", "Projects");
    website = st.addCategory("team", "Website", projects);

    auto task = [](std::string ws, std::string title) {
      NewTask t;
      t.workspace = std::move(ws);
      t.title = std::move(title);
      return t;
    };
    auto t1 = task("inbox", "Buy milk");
    t1.dueOn = "2026-03-10";
    t1.tags = {"home"};
    milk = st.addTask(t1);
    auto t2 = task("team", "Ship release");
    t2.dueOn = "2026-03-10";
    t2.priority = 1;
    t2.tags = {"urgent"};
    release = st.addTask(t2);
    auto t3 = task("team", "Write notes");
    t3.parent = release.id;
    notes = st.addTask(t3);
    auto t4 = task("team", "Tag build");
    t4.parent = release.id;
    t4.status = "done";
    tagBuild = st.addTask(t4);
    auto t5 = task("team", "Plan offsite");
    t5.dueOn = "2026-03-11";
    offsite = st.addTask(t5);
    book = st.addTask(task("inbox", "Read book"));
    auto t7 = task("team", "Old thing");
    t7.trashed = true;
    old = st.addTask(t7);
    auto t8 = task("team", "Review offer");
    t8.dueOn = "2026-03-09";
    t8.status = "waiting";
    offer = st.addTask(t8);
    auto t9 = task("side", "Side quest");
    t9.dueOn = "2026-03-15";
    quest = st.addTask(t9);
  });
  auto started = server.start();
  ASSERT_TRUE(started) << started.error();
}

Answer DevServerTest::get(const std::string& path, const std::string& token) {
  return send(server.url(), "GET", path, token.empty() ? aliceToken : token);
}

Answer DevServerTest::post(const std::string& path, const Json& body, const std::string& token) {
  return send(server.url(), "POST", path, token.empty() ? aliceToken : token, body.dump());
}

Answer DevServerTest::patch(const std::string& path, const Json& body, const std::string& token) {
  return send(server.url(), "PATCH", path, token.empty() ? aliceToken : token, body.dump());
}

Answer DevServerTest::del(const std::string& path, const Json& body, const std::string& token) {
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
