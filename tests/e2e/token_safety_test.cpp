// The token stays where the user put it: never printed, stored owner-only, never sent in the
// clear or to another origin, and no outside name can steer a request to another path.

#include <sys/stat.h>

#include "api/client.hpp"
#include "e2e/answer.hpp"
#include "e2e/calls.hpp"
#include "e2e/faults.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

using TokenSafety = E2ETest;

// Both streams are searched, because a token echoed in an error message leaks as much as one on
// standard output. The secret must be non-empty: find("") succeeds at position 0 in any string.
bool mentions(const RunResult& r, const std::string& secret) {
  return r.out.find(secret) != std::string::npos || r.err.find(secret) != std::string::npos;
}

TEST_F(TokenSafety, LoginStoresOwnerOnlyAndNeverPrintsTheToken) {
  auto path = configPath();
  auto r = run({"login", "--token", aliceToken});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(mentions(r, aliceToken));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);

  // Loosened by hand: the next login tightens both again.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(path.parent_path().c_str(), 0755), 0);
  // This login reads the token from standard input and answers in JSON, so the other way in and
  // the other output form are held to the same silence.
  r = run({"login", "--json"}, aliceToken + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(mentions(r, aliceToken));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
  // The token must really be in the file, or the mode checks would guard nothing.
  EXPECT_NE(readFile(path).find(aliceToken), std::string::npos);

  // A rejected token leaves file and modes alone and is not echoed either.
  const auto before = readFile(path);
  r = run({"login", "--token", "rejected-secret-value"});
  EXPECT_EQ(r.code, 3);
  EXPECT_FALSE(mentions(r, "rejected-secret-value"));
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(modeOf(path), 0600u);

  // Nor does the note about QEL_TOKEN show either token.
  env["QEL_TOKEN"] = bobToken;
  // QEL_TOKEN and --token hold different secrets here, so each is looked for separately below.
  r = run({"login", "--token", aliceToken});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("QEL_TOKEN is set"), std::string::npos);
  EXPECT_FALSE(mentions(r, aliceToken));
  EXPECT_FALSE(mentions(r, bobToken));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
}

// Each reference must arrive as one escaped path segment. "1?x=1" becomes "1%3Fx=1", with nothing
// left over for the query. Dots are escaped only when they are the whole segment; in
// "../workspaces" the escaped slash already keeps it in one piece. "%2e%2e" has its percent signs
// escaped again, so decoding once gives back the typed text and not "..".
TEST_F(TokenSafety, TaskReferenceIsOneSegment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b", "a%2Fb"},
      {"1?x=1", "1%3Fx=1"},
      {"#1#2", "%231%232"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"../workspaces", "..%2Fworkspaces"},
      {"two words", "two%20words"},
      {"%2e%2e", "%252e%252e"},
  };
  for (const auto& [ref, sent] : cases) {
    for (const std::string cmd : {"show", "done", "rm", "edit"}) {
      server->clearRequests();
      std::vector<std::string> args{cmd, ref};
      if (cmd == "edit") args.insert(args.end(), {"--title", "x"});
      auto r = run(args);
      EXPECT_EQ(r.code, 1) << cmd << " " << ref << ": " << r.err;
      auto reqs = server->requests();
      // One GET and nothing after it: done, rm and edit look the task up first, and a failed
      // lookup must not lead to a change. The fatal check also guards the indexing below.
      ASSERT_EQ(reqs.size(), 1u) << cmd << " " << ref;
      EXPECT_EQ(reqs[0].method, "GET");
      EXPECT_EQ(reqs[0].path, "/api/v1/tasks/" + sent) << cmd << " " << ref;
      EXPECT_EQ(reqs[0].rawQuery, "") << cmd << " " << ref;
    }
  }
}

TEST_F(TokenSafety, SlugTagAndCategoryIdsAreOneSegment) {
  const std::string slug = "we/ird ?#..";
  // The trailing dots stay as they are, because the segment holds other characters too.
  const std::string slugSent = "we%2Fird%20%3F%23..";
  server->addWorkspace(slug, "Weird");
  server->addMember(slug, alice, devserver::Role::admin);
  auto r = run({"tag", "ls", "-w", slug});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(calls(*server),
            (std::vector<std::string>{"GET /api/v1/workspaces",
                                      "GET /api/v1/workspaces/" + slugSent + "/tags"}));

  // Ids come from the service; one holding path syntax still names one resource.
  const std::string tagId = "../../tasks/1?x#y";
  const std::string categoryId = "..";
  auto solo = server->addCategory("team", "Solo");
  // The ids are swapped inside the server's state, while the commands below still name the tag and
  // category by their names; the odd ids reach the client only through the service's answers.
  server->with([&](devserver::State& st) {
    for (auto& t : st.tags) {
      if (t.id == urgentTag) t.id = tagId;
    }
    for (auto& c : st.categories) {
      if (c.id == solo) c.id = categoryId;
    }
  });
  server->clearRequests();
  r = run({"tag", "rename", "-w", "team", "urgent", "asap"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The change is the last request, after the lookups that turn names into ids, hence back().
  EXPECT_EQ(calls(*server).back(),
            "PATCH /api/v1/workspaces/team/tags/..%2F..%2Ftasks%2F1%3Fx%23y");
  EXPECT_EQ(server->requests().back().rawQuery, "");

  server->clearRequests();
  r = run({"category", "rename", "-w", "team", "Solo", "Duo"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Left unescaped, this id would make the path ".../team/categories/..", which normalizes to the
  // workspace itself.
  EXPECT_EQ(calls(*server).back(), "PATCH /api/v1/workspaces/team/categories/%2E%2E");
}

// Fails the test when anything is sent through it.
class MustNotSend final : public api::Transport {
 public:
  Result<api::HttpResponse> send(const api::HttpRequest& req) override {
    // This records a failure without ending the test, and the error returned below lets the
    // command finish, so the remaining URLs are still tried.
    ADD_FAILURE() << "request sent: " << req.method << " " << req.url;
    return fail(newError("must not send"));
  }
};

TEST_F(TokenSafety, PlainHttpElsewhereIsRefusedBeforeAnyRequest) {
  auto never = std::make_shared<MustNotSend>();
  // These are near misses of the local names: upper case, another loopback address, a domain that
  // merely begins with localhost, and the neighbour of ::1.
  for (const std::string url :
       {"http://example.com", "http://LOCALHOST:8080", "http://127.0.0.2", "http://10.0.0.1/",
        "http://localhost.example.com", "http://[::2]:80"}) {
    // A copy, so that the login below runs with the fixture's own QEL_URL and gets the refused
    // address from --url alone.
    Vars e = env;
    e["QEL_URL"] = url;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ls"}, {"show", "1"}, {"done", "1"}, {"tag", "ls", "-w", "team"}, {"add", "text"}}) {
      auto r = runWith(e, never, args);
      EXPECT_EQ(r.code, 2) << url << " " << args[0];
      EXPECT_TRUE(r.err.starts_with("qel " + args[0] + ": refusing ")) << r.err;
      EXPECT_FALSE(mentions(r, aliceToken));
    }
    auto r = runWith(env, never, {"login", "--url", url, "--token", aliceToken});
    EXPECT_EQ(r.code, 2) << url;
    EXPECT_TRUE(r.err.starts_with("qel login: refusing ")) << r.err;
    EXPECT_FALSE(mentions(r, aliceToken));
    // Mode 0 stands for a file that does not exist.
    EXPECT_EQ(modeOf(configPath()), 0u) << "nothing stored";
  }
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(TokenSafety, RedirectCarriesTheTokenOnlyWithinTheOrigin) {
  devserver::Server other;
  other.with([](devserver::State& st) { devserver::seedStandard(st); });
  ASSERT_TRUE(other.start());
  const std::string bearer = "Bearer " + aliceToken;

  struct Case {
    std::string target;
    bool sameOrigin;
  };
  const std::vector<Case> cases = {
      {server->url() + "/api/v1/views/today?again", true},
      {"/api/v1/views/today?again", true},
      {other.url() + "/api/v1/views/today", false},
      // Same socket, but another host name is another origin.
      {"http://localhost:" + std::to_string(server->port()) + "/api/v1/views/today?again", false},
  };
  for (const auto& c : cases) {
    for (int status : {302, 307}) {
      // Both logs start empty each round, so the counts below belong to this redirect only.
      server->clearRequests();
      other.clearRequests();
      auto a = answer("GET", "/api/v1/views/today", status, "", "");
      a.headers = {{"Location", c.target}};
      server->inject(a);
      auto r = run({"ls"});
      auto first = server->requests();
      ASSERT_FALSE(first.empty());
      EXPECT_EQ(first.front().header("Authorization"), bearer);
      std::vector<devserver::LoggedRequest> followed;
      if (c.target.starts_with(other.url())) {
        followed = other.requests();
      } else {
        // A target on the first server, under either host name, lands in the same log, right
        // behind the redirected request.
        followed.assign(first.begin() + 1, first.end());
      }
      // The redirect is followed in every case; what differs is whether the token goes along.
      ASSERT_EQ(followed.size(), 1u) << c.target;
      EXPECT_EQ(followed[0].header("Authorization"), c.sameOrigin ? bearer : "")
          << c.target << " " << status;
      if (c.sameOrigin) {
        EXPECT_EQ(r.code, 0) << r.err;
      } else {
        // Without the token the followed request is turned away, with the same exit code as the
        // rejected login above.
        EXPECT_EQ(r.code, 3) << c.target << ": " << r.err;
      }
      EXPECT_FALSE(mentions(r, aliceToken));
    }
  }
  other.stop();
}

}  // namespace
}  // namespace qel::e2e
