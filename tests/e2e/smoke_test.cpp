// First end-to-end checks: version and login, in-process and as the built binary, over HTTP
// and HTTPS.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

// Returns the whole file with its line breaks. A file that cannot be opened gives an empty string,
// so the searches on it fail rather than throw.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using Smoke = E2ETest;

TEST_F(Smoke, VersionNeedsNoServiceAndNamesTheUrl) {
  auto r = run({"version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("qel 0.3.0 (commit ")) << r.out;
  EXPECT_NE(r.out.find("\nAPI: " + server->url() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(Smoke, LoginWithTheTokenOnStdinStoresIt) {
  // With the variable gone, standard input is the only place this run is given a token.
  env.erase("QEL_TOKEN");
  auto r = run({"login"}, aliceToken);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in to " + server->url() +
                       " (3 workspaces: inbox, team, side).\nToken stored in " +
                       configPath().string() + ".\n");
  // The prompt goes to standard error, which keeps standard output to the result alone.
  EXPECT_EQ(r.err, "Personal access token for " + server->url() + ": ");

  auto log = server->requests();
  // One request does both jobs: it checks the token and brings the workspaces named in the
  // greeting.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/api/v1/workspaces");
  EXPECT_EQ(log[0].header("Authorization"), "Bearer " + aliceToken);

  auto text = slurp(configPath());
  EXPECT_NE(text.find("url = \"" + server->url() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("token = \"" + aliceToken + "\"\n"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The file holds a token, so only its owner may
  // read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Smoke, ARejectedTokenStoresNothing) {
  env.erase("QEL_TOKEN");
  auto r = run({"login", "--token", "wrong"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.starts_with("qel login: the token was rejected, nothing was stored: "))
      << r.err;
  // The token is checked before the file is written, so a refusal leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(configPath()));
}

TEST_F(Smoke, TheBinaryLogsInAndUsesTheStoredToken) {
  env.erase("QEL_TOKEN");
  // The line break after the token must not become part of it; the in-process login above sends
  // none.
  auto login = runBin({"login"}, aliceToken + "\n");
  ASSERT_EQ(login.code, 0) << login.err;
  // Now the address that version prints has to come from what login stored.
  env.erase("QEL_URL");
  auto version = runBin({"version"});
  EXPECT_EQ(version.code, 0) << version.err;
  EXPECT_NE(version.out.find("API: " + server->url()), std::string::npos) << version.out;
}

TEST_F(Smoke, LoginOverHttpsTrustsTheGivenCa) {
  useHttps();
  env.erase("QEL_TOKEN");
  auto r = run({"login", "--token", aliceToken});
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(server->requests().size(), 1u);
  // Without this variable the test's CA is unknown to the client. That is a connection failure
  // with exit code 1, not the 3 of a rejected token.
  env.erase("SSL_CERT_FILE");
  auto untrusted = run({"login", "--token", aliceToken});
  EXPECT_EQ(untrusted.code, 1) << "a certificate of an unknown CA is refused";
}

}  // namespace
}  // namespace qel::e2e
