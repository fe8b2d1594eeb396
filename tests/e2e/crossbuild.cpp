/*
 * Runs one command line through two builds of the program against the same server and compares
 * what came out and what was sent. The server is put back to its seeded state before either run,
 * so the second build does not see the first one's changes. The single-command `expectSame` does
 * the comparing; the list form and the token check both end in it. A derived fixture supplies the
 * other build's runner and system name.
 */
#include "e2e/crossbuild.hpp"

namespace qel::e2e {

// The fresh state and the fixture's inherited `Standard` part are replaced together, so members
// such as `milk` describe the tasks now on the server. Assigning through the base reference leaves
// the rest of the fixture, the server included, untouched.
void CrossBuildTest::resetService() {
  server->with([&](devserver::State& st) {
    st = devserver::State();
    static_cast<devserver::Standard&>(*this) = devserver::seedStandard(st);
  });
  // Comes last, so the log a run leaves behind starts with that run's own first request.
  server->clearRequests();
}

CrossBuildTest::Outcome CrossBuildTest::onNative(const std::vector<std::string>& args,
                                                 const std::string& stdinText) {
  resetService();
  auto r = runBin(args, stdinText);
  // The outcome holds its own copy of the log, because the next run's reset empties the server's.
  return {r, server->requests()};
}

CrossBuildTest::Outcome CrossBuildTest::onOther(const std::vector<std::string>& args,
                                                const std::string& stdinText) {
  resetService();
  auto r = runOther(args, stdinText);
  return {r, server->requests()};
}

void CrossBuildTest::expectSame(const std::vector<std::string>& args, const std::string& stdinText,
                                int code) {
  // Native goes first and is the yardstick: its exit code is checked against `code`, and the other
  // build is then checked against native.
  auto nat = onNative(args, stdinText);
  auto other = onOther(args, stdinText);
  EXPECT_EQ(nat.r.code, code) << nat.r.err;
  EXPECT_EQ(other.r.code, nat.r.code) << other.r.err;
  EXPECT_EQ(other.r.out, nat.r.out);
  EXPECT_EQ(other.r.err, nat.r.err);
  // Fatal because the loop below indexes both logs by the same `i`. It returns from this function
  // only, so a caller's list goes on with its next case.
  ASSERT_EQ(other.requests.size(), nat.requests.size());
  for (std::size_t i = 0; i < nat.requests.size(); ++i) {
    const auto& n = nat.requests[i];
    const auto& o = other.requests[i];
    SCOPED_TRACE(n.method + " " + n.path);
    EXPECT_EQ(o.method, n.method);
    EXPECT_EQ(o.path, n.path);
    EXPECT_EQ(o.rawQuery, n.rawQuery);
    EXPECT_EQ(o.body, n.body);
    for (const char* h : {"Accept", "Authorization", "Content-Type"}) {
      EXPECT_EQ(o.header(h), n.header(h)) << h;
    }
    // The user agent is compared with a fixed text per build, since it names the system. The
    // native text is fixed too, so these checks pass only where the native build is linux/amd64.
    EXPECT_EQ(n.header("User-Agent"), "qel/0.3.0 (linux/amd64)");
    EXPECT_EQ(o.header("User-Agent"), "qel/0.3.0 (" + otherSystem() + ")");
  }
}

// Traces the whole command line, for example `qel show 999`, so a failure names its case; empty
// arguments give just `qel`.
void CrossBuildTest::expectSame(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("qel" + line);
    expectSame(c.args, c.stdinText, c.code);
  }
}

// Cases do not build on each other, since the service is seeded anew before either build runs:
// removing the offsite task in one case does not spoil moving it in a later one. The task numbers
// become text here, before those resets, so seeding must hand out the same numbers again.
std::vector<CrossBuildTest::Case> CrossBuildTest::everyCommand() const {
  const std::string milkN = std::to_string(milk.number);
  const std::string releaseN = std::to_string(release.number);
  const std::string oldN = std::to_string(old.number);
  const std::string offsiteN = std::to_string(offsite.number);
  return {
      {{}, "", 2},
      {{"help"}, "", 0},
      {{"help", "ls"}, "", 0},
      {{"LS"}, "", 2},
      {{"ls"}, "", 0},
      {{"ls", "--upcoming"}, "", 0},
      {{"ls", "--trash", "--json"}, "", 0},
      {{"ls", "--list", "-s", "waiting", "--json"}, "", 0},
      {{"ls", "--today", "--list"}, "", 2},
      {{"show", "#" + releaseN}, "", 0},
      {{"show", milkN, "--json"}, "", 0},
      {{"show", "999"}, "", 1},
      {{"add", "Café für Zoë #home tomorrow"}, "", 0},
      {{"add", "-w", "team", "--json", "-"}, "naïve ünïcode line\r\n\r\nand ✓ another\r\n", 0},
      {{"add", "-p", releaseN, "--item", "Étape 1", "--item", "Étape 2"}, "", 0},
      {{"edit", milkN, "--title", "Zoë's «quoted» title", "--due", "2026-03-12"}, "", 0},
      {{"edit", milkN, "--json", "--priority", "2"}, "", 0},
      {{"done", milkN, "#" + offsiteN}, "", 0},
      {{"done", "#" + releaseN}, "", 1},
      {{"done", milkN, "999", "--json"}, "", 1},
      {{"reopen", milkN}, "", 0},
      {{"rm", offsiteN, "--json"}, "", 0},
      {{"restore", oldN}, "", 0},
      {{"mv", offsiteN, "--parent", releaseN}, "", 0},
      {{"mv", milkN, "--workspace", "team", "--json"}, "", 0},
      {{"tag", "ls", "-w", "team"}, "", 0},
      {{"tag", "add", "Ärger", "-w", "team", "--json"}, "", 0},
      {{"tag", "rename", "urgent", "dringend", "-w", "team"}, "", 0},
      {{"category", "ls", "-w", "team", "--json"}, "", 0},
      {{"category", "add", "Projects/Ça va", "-w", "team"}, "", 0},
      {{"priority", "ls", "-w", "team"}, "", 0},
      {{"done", "--bogus"}, "", 2},
      {{"edit", milkN, "--due", "2026-02-30"}, "", 2},
  };
}

void CrossBuildTest::expectTokensRefusedAlike() {
  for (const std::string token : {"wrong", "tökén-ünïcödé"}) {
    SCOPED_TRACE(token);
    // `ls` gets the token from the environment; it is then erased, so that login has only the line
    // on standard input. Both must end with exit code 3.
    env["QEL_TOKEN"] = token;
    expectSame({"ls"}, "", 3);
    env.erase("QEL_TOKEN");
    expectSame({"login", "--json"}, token + "\n", 3);
  }
}

}  // namespace qel::e2e
