// A hostile service: what it says reaches the terminal with its control characters shown as
// escapes; --json stays the service's JSON; odd trees lose no task and no category.

#include "base/json/json.hpp"
#include "base/text.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

// Window title, screen clear, a carriage return over the line, a tab and a line feed faking
// a row, an eight-bit CSI, and a bidi override.
const std::string kEvil =
    "\x1b]0;pwned\x07\x1b[2J\rX\tY\nZ\xc2\x9b"
    "31m\xe2\x80\xae"
    "gpj";
const std::string kShown = R"(\x1b]0;pwned\a\x1b[2J\rX\tY\nZ\u009b31m\u202egpj)";
// The stand-in service routes no line break in a path: the slug has the rest.
const std::string kEvilSlug = "ev\x1b[31mil\xe2\x80\xae";
const std::string kSlugShown = R"(ev\x1b[31mil\u202e)";

// The first control character a terminal would act on, other than line feeds and (in a
// block) tabs and CR LF line ends; empty when there is none.
std::string firstControl(std::string_view s, bool block = false) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    char32_t cp = text::decode(s, i);
    if (cp == '\n') continue;
    if (block && (cp == '\t' || (cp == '\r' && i < s.size() && s[i] == '\n'))) continue;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069)) {
      return text::quote(s.substr(at, i - at)) + " at " + std::to_string(at);
    }
  }
  return "";
}

class Hostile : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    evilWorkspace = server->addWorkspace(kEvilSlug, "Evil");
    server->addMember(evilWorkspace, alice, devserver::Role::admin);
    server->addTag(evilWorkspace, kEvil);
    server->addCategory(evilWorkspace, kEvil);
    server->with([&](devserver::State& st) {
      for (auto& w : st.workspaces) {
        if (w.id == evilWorkspace) w.priorityLabels.push_back({0, kEvil, std::nullopt});
      }
    });
    devserver::NewTask t;
    t.workspace = evilWorkspace;
    t.title = kEvil;
    t.status = kEvil;
    t.dueOn = "2026-03-10";
    t.description = "one\n\ttwo\r\nthree " + kEvil;
    t.tags = {kEvil};
    t.links = {{"l1", "https://x.example/" + kEvil, kEvil, "web"}};
    evil = server->addTask(t);
    number = std::to_string(evil.number);
  }
  std::string evilWorkspace;
  devserver::Created evil;
  std::string number;
};

TEST_F(Hostile, NoControlCharacterReachesTheTerminal) {
  devserver::Injection problem;
  problem.pathPrefix = "/api/v1/tasks/6";
  problem.status = 422;
  problem.body = R"({"title":"Bad\u001b[2J","detail":"x\ny","errors":{"f\u202e":["\u009b"]}})";
  server->inject(problem);

  struct Case {
    std::vector<std::string> args;
    std::string shows;   // a piece of the output that proves the text was printed
    bool block = false;  // the description keeps its tabs and line ends
  };
  const Case cases[] = {
      {{"ls"}, kSlugShown + "  " + kShown + "  " + kShown},
      {{"show", number}, "#" + number + " " + kShown, true},
      {{"tag", "ls"}, kSlugShown + ":\n  " + kShown},
      {{"category", "ls"}, kShown},
      {{"priority", "ls"}, "0  " + kShown},
      {{"done", number}, "done: #" + number + " " + kShown + "\n"},
      {{"show", "6"}, "qel show: Bad\\x1b[2J: x\\ny\n  f\\u202e: \\u009b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = run(c.args);
    EXPECT_EQ(firstControl(r.out, c.block), "");
    EXPECT_EQ(firstControl(r.err), "");
    EXPECT_NE((r.out + r.err).find(c.shows), std::string::npos) << r.out << r.err;
  }
  // The description is a block of its own: its lines and tabs stay.
  auto r = run({"show", number});
  const std::string block = R"(\x1b]0;pwned\a\x1b[2J\rX)"
                            "\tY\nZ"
                            R"(\u009b31m\u202egpj)";
  EXPECT_TRUE(r.out.ends_with("\n\none\n\ttwo\r\nthree " + block + "\n")) << r.out;
}

TEST_F(Hostile, JsonIsTheServicesText) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"show", number, "--json"}, {"ls", "--json"}}) {
    auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(R"("title": "\u001b]0;pwned\u0007\u001b[2J\rX\tY\nZ)"), std::string::npos)
        << r.out;
  }
}

// Parents the service should never send: a circle, a task of its own, a subtask's subtask.
TEST_F(Hostile, NoTaskVanishesFromAListing) {
  devserver::Injection view;
  view.method = "GET";
  view.pathPrefix = "/api/v1/views/today";
  view.status = 200;
  view.contentType = "application/json";
  auto task = [](int n, std::string id, std::string parent, std::string title) {
    return fmt::format(R"({{"id":"{}","number":{},"title":"{}","status":"open","parent_id":{}}})",
                       id, n, title, parent.empty() ? "null" : "\"" + parent + "\"");
  };
  view.body = R"({"data":[)" + task(1, "a", "b", "Ring A") + "," + task(2, "b", "a", "Ring B") +
              "," + task(3, "s", "s", "Own parent") + "," + task(4, "t", "", "Top") + "," +
              task(5, "c", "t", "Child") + "," + task(6, "g", "c", "Grandchild") + "]}";
  server->inject(view);
  auto r = run({"ls"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "#1    -    open  Ring A\n"
            "#2    -    open  Ring B\n"
            "#3    -    open  Own parent\n"
            "#4    -    open  Top\n"
            "  #5  -    open  Child\n"
            "  #6  -    open  Grandchild\n");
}

TEST_F(Hostile, ACategoryUnderAMissingParentIsListed) {
  devserver::Injection cats;
  cats.method = "GET";
  cats.pathPrefix = "/api/v1/workspaces/team/categories";
  cats.status = 200;
  cats.contentType = "application/json";
  cats.body = R"({"data":[{"id":"h","name":"Home","parent_id":null},)"
              R"({"id":"o","name":"Orphan","parent_id":"gone"},)"
              R"({"id":"l","name":"Leaf","parent_id":"o"}]})";
  server->inject(cats);
  auto r = run({"category", "ls", "-w", "team"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Home\nOrphan\n  Leaf\n");
}

}  // namespace
}  // namespace qel::e2e
