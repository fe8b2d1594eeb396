// Settings, the run's API client and the URL check, without a service.

#include "cli/wiring.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/client.hpp"
#include "cli/app.hpp"
#include "cli/buildinfo.hpp"
#include "config/config.hpp"
#include "tempdir.hpp"
#include "unit/cli/cli_support.hpp"

namespace qel::cli {
namespace {

using testing::Harness;

// --- settings and the client -----------------------------------------------------------------

TEST(CliSettings, EnvironmentOverFileOverDefault) {
  qel::testing::TempDir home;
  const std::string path = home / ".config/qel/config.toml";
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> file;  // url, token
    std::map<std::string, std::string> vars;
    std::string url, token;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, {}, "https://api.qel.example", ""},
      {"file", std::pair{"https://f.example", "ftok"}, {}, "https://f.example", "ftok"},
      {"empty file values", std::pair{"", ""}, {}, "https://api.qel.example", ""},
      {"environment",
       std::pair{"https://f.example", "ftok"},
       {{"QEL_URL", "https://e.example/"}, {"QEL_TOKEN", "etok"}},
       "https://e.example/",
       "etok"},
      {"empty environment",
       std::pair{"https://f.example", "ftok"},
       {{"QEL_URL", ""}, {"QEL_TOKEN", ""}},
       "https://f.example",
       "ftok"},
      {"environment only",
       std::nullopt,
       {{"QEL_TOKEN", "etok"}},
       "https://api.qel.example",
       "etok"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    if (c.file) {
      ASSERT_TRUE(config::Save(path, c.file->first, c.file->second));
    }
    Harness h;
    h.vars = c.vars;
    h.vars["HOME"] = home.path();
    auto s = settings(h.makeApp());
    ASSERT_TRUE(s) << c.name << ": " << s.error()->message();
    EXPECT_EQ(s->url, c.url) << c.name;
    EXPECT_EQ(s->token, c.token) << c.name;
    EXPECT_EQ(s->configPath, path) << c.name;
  }
}

TEST(CliSettings, FailuresAndTheClient) {
  qel::testing::TempDir home;
  const std::string path = home / ".config/qel/config.toml";
  Harness h;
  h.vars["HOME"] = home.path();

  auto c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), errNotLoggedIn);

  // Not logged in wins over an unusable URL.
  h.vars["QEL_URL"] = "http://example.com";
  c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(exitCode(c.error()), 3);

  h.vars["QEL_TOKEN"] = "tok";
  c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(exitCode(c.error()), 2);
  EXPECT_TRUE(c.error()->message().starts_with("refusing \"http://example.com\""))
      << c.error()->message();

  h.vars["QEL_URL"] = "https://api.example.test///";
  c = client(h.makeApp());
  ASSERT_TRUE(c) << c.error()->message();
  EXPECT_EQ((*c)->BaseURL, "https://api.example.test");
  EXPECT_EQ((*c)->Token, "tok");
  EXPECT_EQ((*c)->UserAgent, fmt::format("qel/0.3.0 (linux/{})", kArch));

  qel::testing::writeFile(path, "url = \"x\"\nurl = \"y\"\n");
  auto s = settings(h.makeApp());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error()->message(), path + ": line 2: duplicate key \"url\"");
  c = client(h.makeApp());
  ASSERT_FALSE(c);
  EXPECT_EQ(exitCode(c.error()), 1);

  Harness nohome;
  s = settings(nohome.makeApp());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error()->message(), "neither XDG_CONFIG_HOME nor HOME is set");
}

TEST(CliSettings, UserAgentNamesTheSystem) {
  Harness h;
  h.goos = "windows";
  EXPECT_EQ(userAgent(h.makeApp()), fmt::format("qel/0.3.0 (windows/{})", kArch));
}

TEST(CliCheckURL, HttpsAnywhereHttpOnlyToLoopback) {
  const std::string refused =
      ": the token would travel unencrypted; use https:// (http:// only for localhost, "
      "127.0.0.1 or ::1)";
  struct Case {
    std::string url;
    std::string err;  // empty: accepted
  };
  const Case cases[] = {
      {"https://api.example.com", ""},
      {"HTTPS://api.example.com", ""},
      {"https://api.example.com:8443/base/path", ""},
      {"http://localhost:8080", ""},
      {"http://localhost", ""},
      {"http://127.0.0.1", ""},
      {"http://127.0.0.1:9/x", ""},
      {"http://[::1]:8080", ""},
      {"HTTP://localhost", ""},
      {"ftp://example.com", "invalid URL \"ftp://example.com\": expected https://host"},
      {"https://", "invalid URL \"https://\": expected https://host"},
      {"", "invalid URL \"\": expected https://host"},
      {"example.com", "invalid URL \"example.com\": expected https://host"},
      {"localhost:8080", "invalid URL \"localhost:8080\": expected https://host"},
      {"http://LOCALHOST", "refusing \"http://LOCALHOST\"" + refused},
      {"http://example.com", "refusing \"http://example.com\"" + refused},
      {"http://me:s3cret@example.com", "refusing \"http://me:***@example.com\"" + refused},
      {"http://127.0.0.2", "refusing \"http://127.0.0.2\"" + refused},
      {"http://localhost.example.com", "refusing \"http://localhost.example.com\"" + refused},
  };
  for (const auto& c : cases) {
    auto r = checkURL(c.url);
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.url << ": " << r.error()->message();
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error()->message(), c.err);
    }
  }
}

}  // namespace
}  // namespace qel::cli
