// One connection per run: whatever a command looks up along the way goes over the run's one
// API client.

#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

// No state of its own: the fixture's server counts accepted connections, and the tests read that
// count after a run.
class Connections : public E2ETest {};

// The runs share one service, so their order matters: task 9 goes to the trash before `restore 9`
// brings it back. Clearing the log before a run keeps the seeding and earlier runs out of its
// figures.
TEST_F(Connections, EveryCommandUsesOne) {
  const std::vector<std::vector<std::string>> runs = {
      {"ls", "-w", "team", "--tag", "urgent"},
      {"add", "-w", "team", "--category", "Projects", "--item", "one", "--item", "two"},
      {"edit", "5", "--category", "projects/website", "--tag", "+fresh", "--create-tags",
       "--status", "in_progress"},
      {"done", "8", "5"},
      {"mv", "5", "--workspace", "side"},
      {"rm", "9"},
      {"restore", "9"},
      {"tag", "ls"},
      {"category", "add", "-w", "team", "Home/Garden"},
      {"priority", "ls", "-w", "team"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    server->clearRequests();
    auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // With a single request, one connection would prove nothing; two or more show that it was
    // reused.
    EXPECT_GE(server->requests().size(), 2u);
    EXPECT_EQ(server->connections(), 1u);
  }
}

TEST_F(Connections, LoginUsesOne) {
  // Leaves `--token` as the source of the token for this login.
  env.erase("QEL_TOKEN");
  server->clearRequests();
  auto r = run({"login", "--token", aliceToken});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(server->connections(), 1u);
}

}  // namespace
}  // namespace qel::e2e
