// The arm64 build of the same commit under qemu against the stand-in service on loopback, next
// to the native binary (e2e/crossbuild.hpp): the same libcurl, opened at run time, on another
// processor, so everything is alike but the system in `version` and the user agent.
//
// The arm64 build is found in $QEL_ARM64_BUILD, else in build-arm64 of the source tree
// (`make arm64`); without one these tests are skipped. A build that is there but cannot be run
// fails them.

#include <filesystem>
#include <regex>

#include "e2e/crossbuild.hpp"

namespace qel::e2e {
namespace {

namespace fs = std::filesystem;

std::string arm64Build() {
  if (const char* dir = std::getenv("QEL_ARM64_BUILD"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return QEL_SOURCE_DIR "/build-arm64";
}

class Arm64 : public CrossBuildTest {
 protected:
  void SetUp() override {
    bin_ = arm64Build() + "/qel";
    qemu_ = arm64Build() + "/qemu-run";
    if (!fs::exists(bin_)) GTEST_SKIP() << "no arm64 build in " << arm64Build() << " (make arm64)";
    ASSERT_TRUE(fs::exists(qemu_)) << qemu_;
    E2ETest::SetUp();
  }

  RunResult runOther(const std::vector<std::string>& args, const std::string& stdinText) override {
    std::vector<std::string> argv{qemu_, bin_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, env, stdinText);
  }
  std::string otherSystem() const override { return "linux/arm64"; }

  std::string bin_, qemu_;
};

TEST_F(Arm64, EveryCommandAsOnAmd64) {
  expectSame(everyCommand());
}

TEST_F(Arm64, RefusedAndNonAsciiTokensAsOnAmd64) {
  expectTokensRefusedAlike();
}

// The configuration file in the same place on both: login writes it, later commands read it.
TEST_F(Arm64, LoginAndTheConfigurationAsOnAmd64) {
  env.erase("QEL_TOKEN");
  expectSame({{{"ls"}, "", 3}, {{"login"}, "alice-token\n", 0}, {{"help", "login"}, "", 0}});
  env.erase("QEL_URL");
  expectSame({{{"ls", "--json"}, "", 0}, {{"tag", "ls", "-w", "team"}, "", 0}});
  fs::permissions(configPath(), fs::perms::group_write, fs::perm_options::add);
  expectSame({"ls"}, "", 1);
}

// The failures of the transport itself, in libcurl's words on both, and TLS through the arm64
// libraries against a throw-away authority.
TEST_F(Arm64, TransportAsOnAmd64) {
  // libcurl's words name the milliseconds a refused connection took: the rest is alike.
  env["QEL_URL"] = "http://127.0.0.1:1";
  auto nat = runBin({"show", "1"});
  auto other = runOther({"show", "1"}, "");
  EXPECT_EQ(nat.code, 1);
  EXPECT_EQ(other.code, 1);
  const std::regex ms(R"(after \d+ ms)");
  EXPECT_EQ(std::regex_replace(other.err, ms, "after N ms"),
            std::regex_replace(nat.err, ms, "after N ms"));
  EXPECT_EQ(other.out, "");
  useHttps();
  const std::string milkN = std::to_string(milk.number);
  expectSame({{{"ls"}, "", 0}, {{"show", milkN, "--json"}, "", 0}, {{"done", milkN}, "", 0}});
  // An authority neither trusts.
  env.erase("SSL_CERT_FILE");
  expectSame({"ls"}, "", 1);
}

// A view of megabytes, checked while it arrives and read in two halves: the JSON scanner's
// every path on this processor, with escapes, non-ASCII text and brackets inside strings.
TEST_F(Arm64, LargeViewAsOnAmd64) {
  std::string data = "[";
  for (int i = 1; i <= 6500; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) data += ", ";
    data += R"({"id": "t)" + n + R"(", "number": )" + n + R"(, "title": "Task [)" + n +
            R"(] {é} \"q\" \\ \u00e9\t", "status": ")" + (i % 3 == 0 ? "done" : "open") +
            R"(", "workspace": {"id": "w", "slug": "home"}, "x": {"a": [1, 2.50, null, "}]"]}})";
  }
  data += "]";
  ASSERT_GT(data.size(), 1u << 20);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ls"}, {"ls", "--json"}, {"ls", "--json", "-s", "open"}, {"ls", "-s", "done"}}) {
    devserver::Injection answer;
    answer.method = "GET";
    answer.pathPrefix = "/api/v1/views/today";
    answer.status = 200;
    answer.contentType = "application/vnd.api+json";  // a type the stand-in does not compress
    answer.body = R"({"data": )" + data + "}";
    answer.times = 2;  // once for each build
    server->inject(answer);
    std::string line;
    for (const auto& a : args) line += " " + a;
    SCOPED_TRACE("qel" + line);
    auto nat = onNative(args);
    auto other = onOther(args);
    ASSERT_EQ(nat.r.code, 0) << nat.r.err;
    EXPECT_GT(nat.r.out.size(), 100000u);
    EXPECT_EQ(other.r.code, 0) << other.r.err;
    EXPECT_TRUE(other.r.out == nat.r.out);
    EXPECT_EQ(other.r.err, "");
  }
}

TEST_F(Arm64, VersionNamesArm64) {
  auto nat = runBin({"version", "--json"});
  auto other = runOther({"version", "--json"}, "");
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(other.err, "");
  // Commit and build date are each build's own: an arm64 build left from an earlier commit is
  // still compared.
  std::regex stamp(R"re("(commit|date)": "[^"]*")re");
  auto sameDate = [&](const std::string& s) {
    return std::regex_replace(s, stamp, "\"$1\": \"\"");
  };
  std::string expected = nat.out;
  expected.replace(expected.find("\"arch\": \"amd64\""), 15, "\"arch\": \"arm64\"");
  EXPECT_EQ(sameDate(other.out), sameDate(expected));

  other = runOther({"version"}, "");
  EXPECT_TRUE(std::regex_match(
      other.out, std::regex(R"(qel 0\.3\.0 \(commit [0-9a-f]{8}, built )"
                            R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00, linux/arm64\)\n)"
                            R"(API: )" +
                            server->url() + "\n")))
      << other.out;
}

}  // namespace
}  // namespace qel::e2e
