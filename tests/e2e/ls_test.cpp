// qel ls against the stand-in service: the requests of each view, narrowing on the client
// when the service leaves a filter out, JSON and text output, and usage errors.

#include <utility>

#include "api/records.hpp"
#include "base/io.hpp"
#include "base/json/json.hpp"
#include "e2e/harness.hpp"
#include "table/table.hpp"

namespace qel::e2e {
namespace {

const std::string kUsage =
    "Usage: qel ls [--today|--upcoming|--inbox|--list|--trash] [flags]\n"
    "\n"
    "Lists tasks over all your workspaces; the default view is today.\n"
    "\n"
    "Views:\n"
    "  --today, --upcoming, --inbox, --list, --trash   or --view NAME\n"
    "Filters:\n"
    "  -w, --workspace SLUG  only this workspace (a slug that is not one of yours is an error)\n"
    "  -s, --status STATUS   only these statuses (repeatable or comma-separated:\n"
    "                        open, in_progress, waiting, done, cancelled)\n"
    "  -t, --tag NAME        only tasks with any of these tags, in any case (repeatable or\n"
    "                        comma-separated; a name no workspace has is an error)\n"
    "Filters of the list view (--list; given without a view they select it):\n"
    "  -q, --query TEXT      full-text search\n"
    "  --priority N          priority rank 0-3 (repeatable)\n"
    "  --due-from DATE, --due-to DATE   YYYY-MM-DD\n"
    "  --page N, --per N     paging (per: 1-200, default 50)\n"
    "Output:\n"
    "  --json                print the view's data as JSON\n";

// One request as the test expects it: the path and the decoded query pairs in order.
struct Sent {
  std::string path;
  devserver::Pairs query;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  os << s.path;
  for (const auto& [k, v] : s.query) os << " " << k << "=" << v;
  return os;
}

class Ls : public E2ETest {
 protected:
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& r : server->requests()) {
      EXPECT_EQ(r.method, "GET") << r.path;
      out.push_back({r.path, r.query});
    }
    return out;
  }

  // The today view answers once with this body, as it stands and never compressed.
  void answerToday(std::string body) {
    devserver::Injection answer;
    answer.method = "GET";
    answer.pathPrefix = "/api/v1/views/today";
    answer.status = 200;
    answer.contentType = "application/vnd.api+json";  // a type the stand-in does not compress
    answer.body = std::move(body);
    server->inject(answer);
  }

  // A run that met a malformed task: it printed nothing.
  static void expectMalformedTask(const RunResult& r) {
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("qel ls: unexpected task list: ")) << r.err;
  }

  // The numbers of the tasks in a text listing, in order.
  static std::vector<std::string> numbers(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      std::size_t hash = line.find('#');
      if (hash != std::string::npos && line.find_first_not_of(' ') == hash) {
        out.push_back(line.substr(hash, line.find(' ', hash) - hash));
      }
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }
};

TEST_F(Ls, HelpPrintsTheUsage) {
  auto r = run({"ls", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(Ls, EachViewSendsExactlyItsRequests) {
  const std::string ws = "/api/v1/workspaces";
  struct Case {
    std::vector<std::string> args;
    std::vector<Sent> want;
  } cases[] = {
      {{"ls"}, {{"/api/v1/views/today", {}}}},
      {{"ls", "--upcoming", "--view", "upcoming"}, {{"/api/v1/views/upcoming", {}}}},
      {{"ls", "-q", "milk"}, {{"/api/v1/views/list", {{"q", "milk"}}}}},
      {{"ls", "--page", "2"}, {{"/api/v1/views/list", {{"page", "2"}}}}},
      // today applies the workspace and the statuses; the tags are checked on the list view.
      {{"ls", "-w", "team", "-s", "open,waiting", "-t", "URGENT"},
       {{ws, {}},
        {"/api/v1/views/today",
         {{"status[]", "open"},
          {"status[]", "waiting"},
          {"tag[]", "URGENT"},
          {"workspace_id", teamId}}},
        {"/api/v1/views/list", {{"per", "1"}, {"tag[]", "URGENT"}}}}},
      // trash names its filters without the [] suffix: nothing is checked again.
      {{"ls", "--trash", "-t", "urgent", "-s", "open"},
       {{"/api/v1/views/trash", {{"status[]", "open"}, {"tag[]", "urgent"}}}}},
      // The list view takes every filter itself: no tag check.
      {{"ls", "--list", "-t", "home", "-t", "urgent", "--priority", "1", "--per", "5"},
       {{"/api/v1/views/list",
         {{"per", "5"}, {"priority_rank[]", "1"}, {"tag[]", "home"}, {"tag[]", "urgent"}}}}},
      {{"ls", "--inbox", "--json"}, {{"/api/v1/views/inbox", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    server->clearRequests();
    auto r = run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sent(), c.want);
  }
}

TEST_F(Ls, TodayAsAnAlignedTable) {
  auto r = run({"ls"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<std::string>{"#8", "#1", "#2"})) << r.out;
  EXPECT_NE(r.out.find("#1  2026-03-10    inbox  open     Buy milk\n"), std::string::npos) << r.out;
}

TEST_F(Ls, FiltersTheServiceLeavesOutAreAppliedByQel) {
  // The stand-in applies nothing on today and names nothing in meta.filters.
  server->setViewFilters("today", {});
  auto r = run({"ls", "-s", "waiting"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(numbers(r.out), (std::vector<std::string>{"#8"})) << r.out;

  r = run({"ls", "-w", "inbox", "-t", "HOME", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"id\": \"" + milk.id + "\",\n")) << r.out;
  EXPECT_EQ(r.out.find("\"number\": 2,"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n  }\n]\n")) << r.out;

  r = run({"ls", "-s", "cancelled", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");

  r = run({"ls", "-s", "cancelled"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "No tasks.\n");
}

TEST_F(Ls, JSONIsTheServicesTaskObjectsAsSent) {
  // Members qel does not know, their order, number spellings and text that a classic JSON
  // writer would escape all reach the output, whether or not qel narrowed the view.
  const std::string data = R"([ {"id": "x", "number": 41, "title": "a <b> & c", "status": "open",)"
                           R"( "zzz": {"k": [1, 2]}, "aaa": 1e3},)"
                           R"( {"id": "y", "number": 42, "title": "gone", "status": "done"} ])";
  const std::string all =
      "[\n  {\n    \"id\": \"x\",\n    \"number\": 41,\n    \"title\": \"a <b> & c\",\n"
      "    \"status\": \"open\",\n    \"zzz\": {\n      \"k\": [\n        1,\n        2\n"
      "      ]\n    },\n    \"aaa\": 1e3\n  }";
  for (std::string meta : {R"({"filters": ["status[]"]})", R"({"filters": []})"}) {
    SCOPED_TRACE(meta);
    devserver::Injection answer;
    answer.method = "GET";
    answer.pathPrefix = "/api/v1/views/today";
    answer.status = 200;
    answer.contentType = "application/json";
    answer.body = R"({"data": )" + data + R"(, "meta": )" + meta + "}";
    server->inject(answer);
    auto r = run({"ls", "-s", "open", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    if (meta.find("status") != std::string::npos) {
      // Applied by the service: its data, task y included.
      EXPECT_EQ(r.out, all +
                           ",\n  {\n    \"id\": \"y\",\n    \"number\": 42,\n"
                           "    \"title\": \"gone\",\n    \"status\": \"done\"\n  }\n]\n");
    } else {
      EXPECT_EQ(r.out, all + "\n]\n");
    }
  }
}

// A view of megabytes is re-indented while its tasks are checked: the same text comes out,
// and a malformed task still prints nothing.
TEST_F(Ls, LargeViewAsJSON) {
  std::string data = "[", open = "[";
  for (int i = 1; i <= 8000; ++i) {
    const std::string task =
        R"({"id": "t)" + std::to_string(i) + R"(", "number": )" + std::to_string(i) +
        R"(, "title": "Task <)" + std::to_string(i) + R"(> é", "status": ")" +
        (i % 3 == 0 ? "done" : "open") +
        R"(", "tags": [{"id": "g", "name": "home"}], "x": {"a": [1, 2.50, null]}})";
    if (i > 1) data += ", ";
    data += task;
    if (i % 3 == 0) continue;
    if (open.size() > 1) open += ",";
    open += task;
  }
  data += "]";
  open += "]";
  ASSERT_GT(data.size(), 1u << 20);
  const std::string broken = data.substr(0, data.size() - 1) + R"(, {"number": "x"}])";
  const std::string* bodies[] = {&data, &broken};
  for (const std::string* body : bodies) {
    // The whole view, and the view narrowed on the client (the answer says no filter was
    // applied): the kept tasks of both halves in order.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"ls", "--json"}, {"ls", "--json", "-s", "open"}}) {
      SCOPED_TRACE(args.size());
      answerToday(R"({"data": )" + *body + "}");
      auto r = run(args);
      if (body == &data) {
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.out == *json::reindent(args.size() == 2 ? data : open) + "\n");
      } else {
        expectMalformedTask(r);
      }
    }
  }
}

// A view of megabytes as text is read in two halves and printed once the body is gone: it
// prints as its tasks' records do, subtasks under parents listed in the other half, and a
// malformed task still prints nothing.
TEST_F(Ls, LargeViewAsText) {
  std::string data = "[";
  for (int i = 1; i <= 8000; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) data += ", ";
    data += R"({"id": "t)" + n + R"(", "number": )" + n + R"(, "title": "Task <)" + n +
            R"(> \u00e9\t", "status": "open", "due_on": "2026-03-10", "overdue": true,)"
            R"( "workspace": {"id": "w", "slug": "home"}, "x": {"a": [1, 2.50, null]})";
    if (i % 1000 == 0) data += R"(, "parent_id": "t1")";  // listed at the start
    if (i == 3 || i == 7999) {
      data += R"(, "parent_id": "gone", "parent": {"id": "gone", "number": 9999, "title": "Away"})";
    }
    data += "}";
  }
  data += "]";
  ASSERT_GT(data.size(), 1u << 20);
  auto tasks = json::decode<std::vector<api::Task>>(data);
  ASSERT_TRUE(tasks.has_value()) << tasks.error()->message();
  io::StringWriter want;
  table::Tree(want, "", *tasks);
  ASSERT_NE(want.str().find("\n  #8000  2026-03-10 !  home  open  Task <8000> é\\t\n"),
            std::string::npos);
  ASSERT_NE(want.str().find("(#9999)"), std::string::npos);

  const std::string broken = data.substr(0, data.size() - 1) + R"(, {"number": "x"}])";
  const std::string* bodies[] = {&data, &broken};
  for (const std::string* body : bodies) {
    answerToday(R"({"data": )" + *body + "}");
    auto r = run({"ls"});
    if (body == &data) {
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, want.str());
    } else {
      expectMalformedTask(r);
    }
  }
}

// The tasks of a large view are read while it arrives, by the narrowing asked for; where that
// does not hold for the answer (a data member given twice, filters the service says it
// applied, a malformed task), what comes out is what reading the answer whole gives.
TEST_F(Ls, LargeViewReadWhileArrivingEndsAsReadingItWhole) {
  auto list = [](int from, int to, const std::string& broken = {}, int at = 0) {
    std::string data = "[";
    for (int i = from; i <= to; ++i) {
      const std::string n = std::to_string(i);
      if (i > from) data += ", ";
      if (i == at) {
        data += broken;
        continue;
      }
      data += R"({"id": "t)" + n + R"(", "number": )" + n + R"(, "title": "Task )" + n +
              R"(", "status": ")" + (i % 2 == 0 ? "done" : "open") + R"(", "pad": ")" +
              std::string(150, 'x') + R"("})";
    }
    return data + "]";
  };
  const std::string all = list(1, 6000);
  ASSERT_GT(all.size(), 1u << 20);
  auto reindented = [](const std::string& text) { return *json::reindent(text) + "\n"; };
  // What a small answer holding only that malformed task prints.
  auto smallError = [&](const std::string& task) {
    answerToday(R"({"data": [)" + task + "]}");
    return run({"ls"}).err;
  };
  const std::string early = R"({"number": "x"})", late = R"({"title": 5})";
  const std::string earlyError = smallError(early), lateError = smallError(late);
  answerToday(R"({"data": []})");
  const std::string unknownTag = run({"ls", "--json", "--tag", "no-such-tag"}).err;
  ASSERT_NE(unknownTag, lateError);
  ASSERT_FALSE(unknownTag.empty());
  ASSERT_NE(earlyError, lateError);
  std::string twoMalformed = list(1, 6000, early, 3);
  twoMalformed.pop_back();
  twoMalformed += ", " + late + "]";

  std::string openOnly = "[";
  {
    auto tasks = json::parse(all);
    ASSERT_TRUE(tasks.has_value());
    auto items = tasks->items();
    ASSERT_TRUE(items.has_value());
    bool first = true;
    for (const auto& v : *items) {
      if (v.raw().find(R"("status": "open")") == std::string_view::npos) continue;
      if (!first) openOnly += ",";
      openOnly += v.raw();
      first = false;
    }
    openOnly += "]";
  }
  struct Case {
    std::string name, body;
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"the second data member wins",
       R"({"data": )" + list(1, 5000) + R"(, "DATA": )" + all + "}",
       {"ls", "--json"},
       0,
       reindented(all),
       ""},
      {"a data member that is no list",
       R"({"data": {"a": )" + all + R"(}, "meta": {}})",
       {"ls", "--json"},
       1,
       "",
       ""},
      {"a status the service applied",
       R"({"data": )" + all + R"(, "meta": {"filters": ["status[]"]}})",
       {"ls", "--json", "-s", "open"},
       0,
       reindented(all),
       ""},
      {"a status the service left out",
       R"({"d\u0061ta": )" + all + R"(, "meta": {"filters": []}})",
       {"ls", "--json", "-s", "open"},
       0,
       reindented(openOnly),
       ""},
      {"a malformed task early and another late",
       R"({"data": )" + twoMalformed + "}",
       {"ls"},
       1,
       "",
       earlyError},
      {"a malformed task late",
       R"({"data": )" + list(1, 6000, late, 5990) + "}",
       {"ls"},
       1,
       "",
       lateError},
      {"a malformed task early and another late, as JSON",
       R"({"data": )" + twoMalformed + "}",
       {"ls", "--json"},
       1,
       "",
       earlyError},
      {"a tag the service refuses comes before a malformed task",
       R"({"data": )" + list(1, 6000, late, 5990) + "}",
       {"ls", "--json", "--tag", "no-such-tag"},
       1,
       "",
       unknownTag},
      {"a malformed task late, as JSON",
       R"({"data": )" + list(1, 6000, late, 5990) + "}",
       {"ls", "--json"},
       1,
       "",
       lateError},
  };
  for (const auto& c : cases) {
    for (bool chunked : {false, true}) {
      SCOPED_TRACE(c.name + (chunked ? ", chunked" : ""));
      devserver::Injection answer;
      answer.method = "GET";
      answer.pathPrefix = "/api/v1/views/today";
      answer.status = 200;
      answer.contentType = "application/vnd.api+json";
      answer.body = c.body;
      answer.chunked = chunked;
      server->inject(answer);
      auto r = run(c.args);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 200);
      if (c.code == 0 || !c.err.empty()) {
        EXPECT_EQ(r.err, c.err);
      }
    }
  }
}

TEST_F(Ls, EmptyViewAsJSONIsTheDataNotATextMessage) {
  auto r = run({"ls", "-q", "no such words", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");

  r = run({"ls", "-q", "no such words"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "No tasks.\n");
}

TEST_F(Ls, UpcomingGroupsByDay) {
  auto r = run({"ls", "--upcoming"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("2026-03-11\n  #5  2026-03-11  team  open  Plan offsite\n"),
            std::string::npos)
      << r.out;
  // A subtask whose parent is not in the group stands under a line for that parent.
  EXPECT_TRUE(
      r.out.ends_with("Someday\n"
                      "  (#2)                  Ship release\n"
                      "    #3  -  team   open  Write notes\n"
                      "  #6    -  inbox  open  Read book\n"))
      << r.out;
}

TEST_F(Ls, RefusalsOfTheService) {
  auto r = run({"ls", "-t", "nosuchtag"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no workspace of yours has a tag \"nosuchtag\""), std::string::npos)
      << r.err;
  EXPECT_EQ(server->requests().size(), 1u);  // the stand-in refuses it on every view

  // A refused tag check ends the command, although the view itself came back.
  server->clearRequests();
  devserver::Injection refusal;
  refusal.method = "GET";
  refusal.pathPrefix = "/api/v1/views/list";
  refusal.status = 422;
  refusal.body = R"({"title": "Validation failed", "detail": "tag gone"})";
  server->inject(refusal);
  r = run({"ls", "-t", "home"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qel ls: Validation failed: tag gone\n");
  EXPECT_EQ(server->requests().size(), 2u);

  r = run({"ls", "-w", "Team"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qel ls: no workspace \"Team\" among yours (inbox, team, side)\n");

  env["QEL_TOKEN"] = "not-a-token";
  r = run({"ls"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
}

TEST_F(Ls, UsageErrorsComeBeforeTheLogin) {
  env.erase("QEL_TOKEN");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"ls", "extra"}, R"(unexpected argument "extra")"},
      {{"ls", "--today", "--trash"}, "choose one view, not --today and --trash"},
      {{"ls", "--trash", "--today"}, "choose one view, not --today and --trash"},
      {{"ls", "--view", "list", "--upcoming"}, "choose one view, not --list and --upcoming"},
      {{"ls", "--view", "week"}, R"(unknown view "week" (today, upcoming, inbox, list, trash))"},
      {{"ls", "--today", "-q", "x"},
       "--query, --priority, --due-from, --due-to, --page and --per only apply to the list view"},
      {{"ls", "--priority", "1,x"}, R"(--priority must be 0 to 3, got "x")"},
      {{"ls", "--priority", "5"}, R"(--priority must be 0 to 3, got "5")"},
      {{"ls", "--per", "0"}, "--per must be 1 to 200"},
      {{"ls", "--page", "0"}, "--page must be at least 1"},
      {{"ls", "-s", "Open"},
       R"(unknown status "Open" (open, in_progress, waiting, done, cancelled))"},
      {{"ls", "--due-from", "2025-02-29"}, R"(--due-from must be YYYY-MM-DD, got "2025-02-29")"},
      {{"ls", "--due-to", "soon"}, R"(--due-to must be YYYY-MM-DD, got "soon")"},
      {{"ls", "--bogus"}, "unknown flag --bogus"},
      {{"ls", "--page", "abc"}, R"(invalid value "abc" for --page: parse error)"},
      {{"ls", "--json", "-w"}, "flag --w needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qel ls: " + c.message + "\n\n" + kUsage);
  }
  EXPECT_TRUE(server->requests().empty());

  auto r = run({"ls", "--per", "200"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "qel ls: not logged in: run `qel login` or set QEL_TOKEN\n");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(Ls, TheBinaryPrintsIndentedJSON) {
  auto r = runBin({"ls", "--json", "-s", "waiting"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"id\": \"" + offer.id + "\",\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n  }\n]\n")) << r.out;

  env.erase("QEL_TOKEN");
  r = runBin({"ls", "--today", "--list"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "qel ls: choose one view, not --today and --list\n\n" + kUsage);
}

}  // namespace
}  // namespace qel::e2e
