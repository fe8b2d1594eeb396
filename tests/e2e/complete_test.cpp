// The live values of shell completion against the stand-in service: workspace slugs, tag
// names, category paths and task numbers; and silence, within the time-out, when the service
// is slow, gone, or the user is not logged in.

#include "cli/describe/complete.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

class Completion : public E2ETest {
 protected:
  // The candidates' values, one per line; the descriptions in lines_.
  std::string values(const std::vector<std::string>& words) {
    auto r = runEntry([&](cli::Env e) { return cli::Complete(words, std::move(e)); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    lines_ = r.out;
    std::string v;
    for (auto& l : text::split(lines_, '\n')) {
      if (!l.empty()) v += l.substr(0, l.find('\t')) + " ";
    }
    return v;
  }
  std::string lines_;
};

TEST_F(Completion, WorkspaceSlugsWithTheirNames) {
  EXPECT_EQ(values({"ls", "-w", ""}), "inbox team side ");
  EXPECT_EQ(values({"add", "--workspace=s"}), "--workspace=side ");
  EXPECT_NE(lines_.find("--workspace=side\t"), std::string::npos) << lines_;
  EXPECT_EQ(values({"tag", "ls", "-w", "t"}), "team ");
}

TEST_F(Completion, TagNamesOfEveryWorkspaceOrTheOneGiven) {
  EXPECT_EQ(values({"ls", "--tag", ""}), "home urgent ");
  EXPECT_EQ(values({"tag", "rm", "-w", "team", ""}), "urgent ");
  EXPECT_EQ(values({"tag", "merge", "home", ""}), "home urgent ");
  EXPECT_EQ(values({"edit", "1", "--tag", "+"}), "+home +urgent ");
  EXPECT_EQ(values({"edit", "1", "--tag", "-u"}), "-urgent ");
}

TEST_F(Completion, CategoryPathsAndNone) {
  EXPECT_EQ(values({"edit", "2", "--category", ""}), "none Projects Projects/Website ");
  EXPECT_EQ(values({"category", "rm", "P"}), "Projects Projects/Website ");
  EXPECT_EQ(values({"category", "rm", "-w", "inbox", ""}), "");
}

// Numbers of the tasks a command can act on, with their titles.
TEST_F(Completion, TaskNumbersByWhatTheCommandDoes) {
  EXPECT_EQ(values({"done", ""}), values({"show", ""}));
  std::string active = values({"done", "1", ""});
  for (auto n : {"1 ", "2 ", "3 ", "5 ", "6 ", "8 ", "9 "}) {
    EXPECT_NE(active.find(n), std::string::npos) << n << " in " << active;
  }
  EXPECT_EQ(active.find("4 "), std::string::npos) << active;  // done
  EXPECT_EQ(active.find("7 "), std::string::npos) << active;  // in the trash
  EXPECT_NE(lines_.find("1\tBuy milk\n"), std::string::npos) << lines_;

  EXPECT_EQ(values({"reopen", ""}), "4 ");
  EXPECT_EQ(values({"restore", ""}), "7 ");
  EXPECT_EQ(values({"show", "#9"}), "#9 ");
  EXPECT_EQ(values({"mv", "3", "--parent", "n"}), "none ");
  EXPECT_EQ(values({"show", "9", ""}), "");  // show takes one task
}

// A name with a bidi control would show the shell something other than what it inserts: it
// is not offered. The code points just outside the two ranges are ordinary text.
TEST_F(Completion, NamesWithBidiControlsAreLeftOut) {
  struct named {
    std::string name;
    bool offered;
  };
  // In the order the service lists them: by name.
  const std::vector<named> cases = {
      {"bplain", true},
      {"b\u2029x", false},  // a paragraph separator, never offered
      {"b\u202ax", false},  {"b\u202ex", false},  {"b\u202fx", true},  {"b\u2065x", true},
      {"b\u2066x", false},  {"b\u2069x", false},  {"b\u206ax", true},
  };
  std::string want;
  for (const auto& c : cases) {
    server->addTag(inboxId, c.name);
    if (c.offered) want += c.name + " ";
  }
  EXPECT_EQ(values({"ls", "-w", "inbox", "--tag", "b"}), want);

  // A title is only shown beside its number: the control becomes a space.
  devserver::NewTask t;
  t.workspace = inboxId;
  t.title = "evil\u202egnp.exe";
  auto made = server->addTask(t);
  values({"show", ""});
  EXPECT_NE(lines_.find(std::to_string(made.number) + "\tevil gnp.exe\n"), std::string::npos)
      << lines_;
}

TEST_F(Completion, NotLoggedInIsSilent) {
  env.erase("QEL_TOKEN");
  EXPECT_EQ(values({"ls", "-w", ""}), "");
  EXPECT_EQ(lines_, "");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(Completion, AServiceErrorIsSilent) {
  env["QEL_TOKEN"] = "not-a-token";
  EXPECT_EQ(values({"show", ""}), "");
  EXPECT_EQ(values({"edit", "1", "--category", ""}), "none ");
}

TEST_F(Completion, AServiceThatIsGoneIsSilent) {
  server->stop();
  EXPECT_EQ(values({"ls", "--tag", ""}), "");
  EXPECT_EQ(lines_, "");
}

// A service that does not answer costs the user at most the time-out, not a hung prompt.
TEST_F(Completion, AServiceThatDoesNotAnswerIsGivenUpOnAtTheTimeOut) {
  server->delay("GET", "/api/v1/", std::chrono::seconds(4), 10);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(values({"tag", "rm", ""}), "");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(cli::kCompleteTimeoutMs + 1000));
  EXPECT_GE(took, std::chrono::milliseconds(cli::kCompleteTimeoutMs - 100));
}

// The same through the installed form: the program's hidden entry point.
TEST_F(Completion, TheBinaryAnswersOnStandardOutputOnly) {
  auto r = runBin({"__complete", "ls", "-w", "te"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "team\tTeam\n");
  EXPECT_EQ(r.err, "");
  env.erase("QEL_TOKEN");
  r = runBin({"__complete", "show", ""});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace qel::e2e
