// Fetch through a substitute Source: the requests each view makes, client-side narrowing and
// the documents and text it yields.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/io.hpp"
#include "base/json/json.hpp"
#include "table/table.hpp"
#include "views/views.hpp"

namespace qel::views {
namespace {

// Member-wise equality lets a test compare the whole log at once, which checks the number and
// order of requests as well as their content.
struct Request {
  std::string path;
  api::Query query;
  bool operator==(const Request&) const = default;
};

// Lets a failed log comparison print readable requests. A key without values prints nothing.
std::ostream& operator<<(std::ostream& os, const Request& r) {
  os << r.path << "?";
  for (const auto& [k, vs] : r.query) {
    for (const auto& v : vs) os << k << "=" << v << "&";
  }
  return os;
}

// Answers are looked up by path alone, so the query never changes what comes back; tests check it
// through the log instead. An entry in errors wins over a response for the same path.
class FakeSource final : public Source {
 public:
  Result<api::Envelope> Get(std::string_view path, const api::Query& query) override {
    // Logged before any lookup, so a request that ends in an error still counts in the log.
    log.push_back({std::string(path), query});
    if (auto e = errors.find(std::string(path)); e != errors.end()) return fail(e->second);
    auto r = responses.find(std::string(path));
    if (r == responses.end()) return fail(newError("no response for " + std::string(path)));
    // The client hands on only data it has checked.
    api::Envelope env{{}, r->second.Meta};
    // Empty text would not pass the JSON check, so it is skipped and stands for an answer without
    // data.
    if (!r->second.Data.empty()) env.Data = QEL_TRY(json::check(r->second.Data));
    return env;
  }

  struct Body {
    std::string Data;
    std::string Meta;
  };
  std::map<std::string, Body> responses;
  std::map<std::string, ErrorPtr> errors;
  std::vector<Request> log;
};

// A task object as the service sends it, with a member qel does not know and text that a
// classic JSON writer would escape.
std::string taskJSON(int number, std::string_view status, std::string_view ws,
                     std::vector<std::string> tags, bool wsRef = true) {
  std::string tagList;
  for (const auto& t : tags) {
    if (!tagList.empty()) tagList += ", ";
    tagList += R"({"id": "g-)" + t + R"(", "name": ")" + t + R"(", "color": "red"})";
  }
  std::string n = std::to_string(number);
  std::string s = R"({"id": "t)" + n + R"(", "number": )" + n + R"(, "workspace_id": ")" +
                  std::string(ws) + R"(", "title": "Task <)" + n + R"(> & co", "status": ")" +
                  std::string(status) + R"(", "tags": [)" + tagList +
                  R"(], "x_unknown": {"b": 1, "a": [true]})";
  // Without the embedded workspace, workspace_id is the only thing left to match a workspace
  // filter against. The slug is "s-" plus the id, which is why the printed tables show s-w for
  // workspace w.
  if (wsRef) {
    s += R"(, "workspace": {"id": ")" + std::string(ws) + R"(", "slug": "s-)" + std::string(ws) +
         R"(", "name": "N", "kind": "team"})";
  }
  return s + "}";
}

// The same object without white space outside strings.
std::string compactJSON(std::string s) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inString) {
      out += c;
      // The character after a backslash is copied unseen, so an escaped quote does not end the
      // string and the spaces after it survive.
      if (c == '\\')
        out += s[++i];
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (c != ' ' && c != '\n') {
      out += c;
    }
  }
  return out;
}

// The Workspace filter is matched against slug and sent as id: "home" becomes ws-home. The second
// entry has no name, so a lookup must not need one.
const std::string kWorkspaces =
    R"([{"id": "ws-home", "slug": "home", "name": "Home"}, {"id": "ws-work", "slug": "work"}])";

// Flattens the groups in order, so a comparison checks both which tasks were kept and their
// sequence.
std::vector<std::int64_t> numbers(const FetchedView& r) {
  std::vector<std::int64_t> out;
  for (const auto& g : r.groups()) {
    for (const auto& t : g.tasks) out.push_back(t.Number);
  }
  return out;
}

// The document of the view fetched again for JSON (a view fetched for text keeps none).
std::string jsonOf(FakeSource& src, const Ask& a) {
  // This is a second fetch on the same source and adds to its log, so a test has to compare the
  // log before calling it. An error comes back as text, which makes the caller's comparison fail
  // with the reason shown.
  auto r = Fetch(src, a, Output::json);
  if (!r) return "error: " + r.error()->message();
  return std::string(r->JSON());
}

// The view as ls prints it.
std::string text(const FetchedView& r) {
  // Groups without tasks are passed on too; leaving out their headings is up to the table code.
  std::vector<table::Group> groups;
  for (const auto& g : r.groups()) groups.push_back({g.title, g.tasks});
  io::StringWriter w;
  EXPECT_TRUE(table::Groups(w, groups).has_value());
  return w.str();
}

TEST(Fetch, DefaultViewIsOneRequestAndTheDataAsSent) {
  FakeSource src;
  // The uneven white space is deliberate: a document that had been parsed and written again would
  // not match it.
  std::string data = "[ " + taskJSON(1, "open", "ws-home", {}) + " ,\n  " +
                     taskJSON(2, "done", "ws-work", {"x"}) + " ]";
  src.responses["/api/v1/views/today"] = {data, ""};
  auto r = Fetch(src, Ask{});
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(src.log, (std::vector<Request>{{"/api/v1/views/today", {}}}));
  EXPECT_EQ(r->View(), "today");
  // A fetch without an output argument is for text and keeps no document.
  EXPECT_TRUE(r->JSON().empty());
  EXPECT_EQ(jsonOf(src, Ask{}), data);
  EXPECT_EQ(numbers(*r), (std::vector<std::int64_t>{1, 2}));
  // A plain list is one group with an empty title, so it prints without a heading.
  ASSERT_EQ(r->groups().size(), 1u);
  EXPECT_EQ(r->groups()[0].title, "");
}

Ask filtered() {
  Ask a;
  a.Workspace = "home";
  a.Status = {"open", "waiting"};
  a.Tag = {"Home", "Urgent"};
  return a;
}

TEST(Fetch, FiltersTheServiceAppliedAreNotNarrowedAgain) {
  // The two metas differ in the case of the member name, in the order of the filters and in the
  // "[]" suffix; both must be understood as the same three filters.
  for (std::string meta : {R"({"filters": ["workspace_id", "status[]", "tag[]"], "page": 1})",
                           R"({"Filters": ["tag", "status", "workspace_id"]})"}) {
    SCOPED_TRACE(meta);
    FakeSource src;
    src.responses["/api/v1/workspaces"] = {kWorkspaces, ""};
    // Tasks the client would drop: the service's word is taken.
    std::string data = "[" + taskJSON(1, "done", "ws-work", {}) + "]";
    src.responses["/api/v1/views/inbox"] = {data, meta};
    Ask a = filtered();
    a.View = "inbox";
    auto r = Fetch(src, a);
    ASSERT_TRUE(r.has_value()) << r.error()->message();
    // The lookup comes first because the view request needs the id it yields. With the tag filter
    // reported as applied, no tag check follows.
    EXPECT_EQ(src.log, (std::vector<Request>{
                           {"/api/v1/workspaces", {}},
                           {"/api/v1/views/inbox",
                            {{"workspace_id", {"ws-home"}},
                             {"status[]", {"open", "waiting"}},
                             {"tag[]", {"Home", "Urgent"}}}},
                       }));
    EXPECT_EQ(jsonOf(src, a), data);
    EXPECT_EQ(numbers(*r), (std::vector<std::int64_t>{1}));
  }
}

TEST(Fetch, WithoutMetaEveryFilterIsAppliedOnTheClient) {
  // None of these yields a usable filter name: no meta, null, an array, a string in place of the
  // list, and a list holding a number. Each must lead to narrowing on the client, not to an error.
  for (std::string meta : {"", "null", "[1]", R"({"filters": "tag[]"})", R"({"filters": [1]})"}) {
    SCOPED_TRACE(meta);
    FakeSource src;
    src.responses["/api/v1/workspaces"] = {kWorkspaces, ""};
    // Answers the tag check, which goes to the list view; without it the fake would return an
    // error and the fetch would fail.
    src.responses["/api/v1/views/list"] = {"[]", ""};
    std::vector<std::string> tasks = {
        taskJSON(1, "open", "ws-home", {"urgent"}),          // kept: one tag, other case
        taskJSON(2, "open", "ws-work", {"home"}),            // other workspace
        taskJSON(3, "Open", "ws-home", {"home"}),            // status is exact
        taskJSON(4, "waiting", "ws-home", {"HOME", "x"}),    // kept
        taskJSON(5, "open", "ws-home", {"homework"}),        // no such tag
        taskJSON(6, "waiting", "ws-home", {"home"}, false),  // kept: matched by workspace_id
    };
    std::string data = "[";
    for (const auto& t : tasks) data += (data.size() > 1 ? ",\n" : "") + t;
    data += "]";
    src.responses["/api/v1/views/today"] = {data, meta};
    auto r = Fetch(src, filtered());
    ASSERT_TRUE(r.has_value()) << r.error()->message();
    // The filters are sent even though the service may ignore them. The last request carries only
    // the tags, with per set to 1, and gives the service a chance to refuse an unknown tag that
    // client-side narrowing would merely match against nothing.
    EXPECT_EQ(src.log, (std::vector<Request>{
                           {"/api/v1/workspaces", {}},
                           {"/api/v1/views/today",
                            {{"workspace_id", {"ws-home"}},
                             {"status[]", {"open", "waiting"}},
                             {"tag[]", {"Home", "Urgent"}}}},
                           {"/api/v1/views/list", {{"tag[]", {"Home", "Urgent"}}, {"per", {"1"}}}},
                       }));
    EXPECT_EQ(numbers(*r), (std::vector<std::int64_t>{1, 4, 6}));
    // Narrowed, the kept tasks come as they were sent.
    EXPECT_EQ(jsonOf(src, filtered()), "[" + tasks[0] + "," + tasks[3] + "," + tasks[5] + "]");
  }
}

TEST(Fetch, EmbeddedWorkspaceDecidesOverWorkspaceID) {
  FakeSource src;
  src.responses["/api/v1/workspaces"] = {kWorkspaces, ""};
  std::string moved = taskJSON(1, "open", "ws-home", {});
  // 25 is the length of the member being replaced: 14 for the quoted name, 2 for the colon and
  // space, 9 for the quoted id. The embedded workspace still says ws-home, so the two now disagree
  // and the task must be kept.
  moved.replace(moved.find(R"("workspace_id": "ws-home")"), 25, R"("workspace_id": "ws-work")");
  src.responses["/api/v1/views/trash"] = {"[" + moved + "]", ""};
  Ask a;
  a.View = "trash";
  a.Workspace = "home";
  auto r = Fetch(src, a);
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(numbers(*r), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(src.log.size(), 2u);  // no tag check without tags
}

TEST(Fetch, TagNamesFoldCaseBeyondASCII) {
  FakeSource src;
  src.responses["/api/v1/views/list"] = {"[]", ""};
  // Folding ASCII letters alone would leave É and é different and drop task 1. Accents still
  // count, so "ete" does not match.
  src.responses["/api/v1/views/inbox"] = {
      "[" + taskJSON(1, "open", "w", {"Été"}) + "," + taskJSON(2, "open", "w", {"ete"}) + "]", ""};
  Ask a;
  a.View = "inbox";
  a.Tag = {"ÉTÉ"};
  auto r = Fetch(src, a);
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(numbers(*r), (std::vector<std::int64_t>{1}));
}

TEST(Fetch, ListViewTakesEveryFilterItself) {
  FakeSource src;
  std::string data = "[" + taskJSON(1, "done", "w", {"other"}) + "]";
  // On another view an empty filters list would mean that nothing was applied and the client must
  // narrow. For the list view it is not consulted: the done task tagged "other" stays, and no tag
  // check is sent.
  src.responses["/api/v1/views/list"] = {data, R"({"page": 1, "filters": []})"};
  Ask a;
  a.Status = {"open"};
  a.Tag = {"home"};
  a.Query = "paint";
  auto r = Fetch(src, a);
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(
      src.log,
      (std::vector<Request>{{"/api/v1/views/list",
                             {{"status[]", {"open"}}, {"tag[]", {"home"}}, {"q", {"paint"}}}}}));
  EXPECT_EQ(r->View(), "list");
  EXPECT_EQ(jsonOf(src, a), data);
}

TEST(Fetch, ARefusedTagCheckEndsTheFetch) {
  FakeSource src;
  src.responses["/api/v1/views/today"] = {"[]", ""};
  // The view itself answers without complaint; only the tag check that follows is refused, and its
  // error is passed on unchanged. Hence two requests in the log.
  src.errors["/api/v1/views/list"] = newError("Unprocessable Entity: unknown tag nope");
  Ask a;
  a.Tag = {"nope"};
  auto r = Fetch(src, a);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error()->message(), "Unprocessable Entity: unknown tag nope");
  EXPECT_EQ(src.log.size(), 2u);
}

// The workspace would need a lookup, so an empty log shows that the check runs before anything is
// sent.
TEST(Fetch, BadAskMakesNoRequest) {
  FakeSource src;
  Ask a;
  a.Workspace = "home";
  a.Per = 0;
  auto r = Fetch(src, a);
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(find<AskError>(r.error()), nullptr);
  EXPECT_EQ(r.error()->message(), "--per must be 1 to 200");
  EXPECT_TRUE(src.log.empty());
}

// "Home" is the name of a workspace but its slug is "home", so the match is by slug and exact. A
// null list counts as having no workspaces, while an object or missing data is an unexpected
// response. The parser's own wording after the prefix is left open.
TEST(Fetch, WorkspaceLookupFailures) {
  struct Case {
    std::string data, want;
  } cases[] = {
      {kWorkspaces, R"(no workspace "Home" among yours (home, work))"},
      {"[]", R"(no workspace "Home" among yours ())"},
      {"null", R"(no workspace "Home" among yours ())"},
      {R"({"id": "x"})", "unexpected workspaces response: "},
      {"", "unexpected workspaces response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    FakeSource src;
    src.responses["/api/v1/workspaces"] = {c.data, ""};
    Ask a;
    a.Workspace = "Home";
    auto r = Fetch(src, a);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error()->message().starts_with(c.want)) << r.error()->message();
    // Only the lookup was sent: without an id the view must not be asked for, or the filter would
    // be lost.
    EXPECT_EQ(src.log.size(), 1u);
  }
}

TEST(Fetch, MalformedTaskLists) {
  // In turn: no data at all, an object in place of the list, an element that is not an object, and
  // a member of the wrong type.
  for (std::string data : {"", "{}", "[1]", R"([{"number": "seven"}])"}) {
    SCOPED_TRACE(data);
    FakeSource src;
    src.responses["/api/v1/views/today"] = {data, ""};
    auto r = Fetch(src, Ask{});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error()->message().starts_with("unexpected task list: ")) << r.error()->message();
  }
  // Text that is not JSON never comes out of the client; unchecked text is still refused.
  auto k = narrowing{}.rows("[{]");
  // Calls rows directly because the fake source checks its data first and would report the fault
  // itself, without the task list prefix.
  ASSERT_FALSE(k.has_value());
  EXPECT_EQ(
      k.error()->message(),
      "unexpected task list: invalid character ']' looking for beginning of object key string");
}

TEST(Narrowing, RowsOfNullAndNarrowedToNothing) {
  narrowing none;
  auto k = none.rows("null");
  // null stands for an empty list here, unlike missing data, which is an error.
  ASSERT_TRUE(k.has_value());
  EXPECT_TRUE(k->tasks.empty());

  FakeSource src;
  src.responses["/api/v1/views/today"] = {"[" + taskJSON(1, "open", "w", {}) + "]", ""};
  Ask a;
  a.Status = {"done"};
  auto r = Fetch(src, a);
  ASSERT_TRUE(r.has_value());
  // A list that loses every task is still a document, so JSON readers get an empty array and not
  // empty text.
  EXPECT_EQ(jsonOf(src, a), "[]");
  EXPECT_EQ(text(*r), "No tasks.\n");
}

TEST(Applied, FilterNames) {
  using Names = std::set<std::string, std::less<>>;
  // Meta that is absent, unreadable or of another shape gives the empty set, which leaves every
  // filter to the client.
  EXPECT_EQ(applied(""), Names{});
  EXPECT_EQ(applied("not json"), Names{});
  EXPECT_EQ(applied("null"), Names{});
  EXPECT_EQ(applied(R"({"filters": {"tag": true}})"), Names{});
  EXPECT_EQ(applied(R"({"total": 3})"), Names{});
  // One trailing "[]" is cut and no more, so "x[][]" becomes "x[]".
  EXPECT_EQ(applied(R"({"filters": ["status[]", "tag", "workspace_id", "x[][]"]})"),
            (Names{"status", "tag", "workspace_id", "x[]"}));
}

// An upcoming view with a day that loses every task, members out of order and members qel
// does not know.
std::string upcomingData(bool someday) {
  // Narrowed to open tasks, the first day loses task 1 and the second keeps task 2 of 2 and 3. The
  // members of the second day are out of order, so that a rewritten document can be told from the
  // one sent.
  std::string s = R"({"zone": "Europe/Paris <&>", "days": [)"
                  R"({"date": "2026-10-16", "tasks": [)" +
                  taskJSON(1, "done", "w", {}) + R"(], "label": "Friday"},)" + R"({"tasks": [)" +
                  taskJSON(2, "open", "w", {}) + ", " + taskJSON(3, "done", "w", {}) +
                  R"(], "date": "2026-10-17", "b": 1, "a": 2}])";
  if (someday) s += R"(, "someday": [)" + taskJSON(4, "done", "w", {}) + "]";
  return s + R"(, "extra": {"z": 1, "a": 2}})";
}

TEST(Upcoming, UnnarrowedIsTheDataAsSent) {
  FakeSource src;
  std::string data = upcomingData(true);
  // The service claims the status filter, so the done tasks 1, 3 and 4 stay although the Ask wants
  // open ones.
  src.responses["/api/v1/views/upcoming"] = {data, R"({"filters": ["status[]"]})"};
  Ask a;
  a.View = "upcoming";
  a.Status = {"open"};
  auto r = Fetch(src, a);
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(jsonOf(src, a), data);
  EXPECT_EQ(numbers(*r), (std::vector<std::int64_t>{1, 2, 3, 4}));
  // Two days and Someday, in the order of the document.
  ASSERT_EQ(r->groups().size(), 3u);
  EXPECT_EQ(r->groups()[0].title, "2026-10-16");
  EXPECT_EQ(r->groups()[2].title, "Someday");
}

// Narrowing rewrites the document: members of the view and of each day are sorted and white space
// goes, but members inside "extra" and inside a task keep their order. A day left empty is dropped
// from the document.
TEST(Upcoming, NarrowedDropsEmptyDaysAndSortsMembers) {
  for (bool someday : {true, false}) {
    SCOPED_TRACE(someday);
    FakeSource src;
    src.responses["/api/v1/views/upcoming"] = {upcomingData(someday), ""};
    Ask a;
    a.View = "upcoming";
    a.Status = {"open"};
    auto r = Fetch(src, a);
    ASSERT_TRUE(r.has_value()) << r.error()->message();
    std::string want = R"({"days":[{"a":2,"b":1,"date":"2026-10-17","tasks":[)" +
                       compactJSON(taskJSON(2, "open", "w", {})) + R"(]}],"extra":{"z":1,"a":2},)";
    // An emptied someday list stays as an empty array when it was sent, and is not added when it
    // was not.
    if (someday) want += R"("someday":[],)";
    want += R"("zone":"Europe/Paris <&>"})";
    EXPECT_EQ(jsonOf(src, a), want);
    EXPECT_EQ(numbers(*r), (std::vector<std::int64_t>{2}));
    // The emptied day and Someday are still groups, so the count is that of the data sent; the
    // text simply shows no heading for them.
    EXPECT_EQ(r->groups().size(), someday ? 3u : 2u);
    EXPECT_EQ(text(*r), "2026-10-17\n  #2  -  s-w  open  Task <2> & co\n");
  }
}

// A day with an empty date prints its tasks flush left with no heading. A null task list counts as
// empty, so 2026-10-20 does not appear at all.
TEST(Upcoming, TextGroupsAndEmptyDates) {
  FakeSource src;
  src.responses["/api/v1/views/upcoming"] = {
      R"({"days": [{"date": "", "tasks": [)" + taskJSON(1, "open", "w", {}) +
          R"(]}, {"date": "2026-10-20", "tasks": null}], "someday": [)" +
          taskJSON(2, "open", "w", {}) + "]}",
      ""};
  Ask a;
  a.View = "upcoming";
  auto r = Fetch(src, a);
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(text(*r),
            "#1  -  s-w  open  Task <1> & co\n"
            "Someday\n"
            "  #2  -  s-w  open  Task <2> & co\n");
}

// An empty object and null are accepted as views with nothing in them. No filter was asked for, so
// the document stays as sent, including the day without tasks.
TEST(Upcoming, NothingAnywhereIsNoTasks) {
  for (std::string data :
       {R"({"days": [{"date": "2026-10-16", "tasks": []}], "someday": []})", R"({})", "null"}) {
    FakeSource src;
    src.responses["/api/v1/views/upcoming"] = {data, ""};
    Ask a;
    a.View = "upcoming";
    auto r = Fetch(src, a);
    ASSERT_TRUE(r.has_value()) << r.error()->message();
    EXPECT_EQ(jsonOf(src, a), data);
    EXPECT_EQ(text(*r), "No tasks.\n");
  }
}

// A day without a tasks member is refused, although a null one is accepted. The prefix tells where
// reading stopped: at the view, at days, at a day's date or in a list of tasks.
TEST(Upcoming, MalformedDays) {
  struct Case {
    std::string data, want;
  } cases[] = {
      {R"({"days": [{"date": "2026-10-16"}]})", "unexpected task list: "},
      {R"([])", "unexpected upcoming view: "},
      {R"({"days": {}})", "unexpected upcoming view: days: "},
      {R"({"days": [1]})", "unexpected upcoming view: days: "},
      {R"({"days": [{"date": 7, "tasks": []}]})", "unexpected upcoming view: date: "},
      {R"({"someday": {}})", "unexpected task list: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    FakeSource src;
    src.responses["/api/v1/views/upcoming"] = {c.data, ""};
    Ask a;
    a.View = "upcoming";
    auto r = Fetch(src, a);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error()->message().starts_with(c.want)) << r.error()->message();
  }
}

TEST(Fetch, ForJSONTasksAreCheckedButNotKept) {
  FakeSource src;
  std::vector<std::string> tasks = {taskJSON(1, "open", "w", {}), taskJSON(2, "done", "w", {}),
                                    R"({"id": "t3", "number": 3, "status": "open"})"};
  src.responses["/api/v1/views/today"] = {"[" + tasks[0] + "," + tasks[1] + "," + tasks[2] + "]",
                                          ""};
  Ask a;
  a.Status = {"open"};
  auto r = Fetch(src, a, Output::json);
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(r->JSON(), "[" + tasks[0] + "," + tasks[2] + "]");
  // The document is the only result for JSON output; the groups hold no tasks even though two were
  // kept.
  EXPECT_TRUE(numbers(*r).empty());

  // A task without a workspace after one with it: nothing carries over between tasks.
  a.Workspace = "home";
  src.responses["/api/v1/workspaces"] = {kWorkspaces, ""};
  // Task 9 names no workspace and must be dropped. If the workspace read for task 1 were still in
  // place when task 9 is matched, it would wrongly be kept.
  src.responses["/api/v1/views/today"].Data = "[" + taskJSON(1, "open", "ws-home", {}) + "," +
                                              R"({"id": "t9", "number": 9, "status": "open"})" +
                                              "]";
  r = Fetch(src, a, Output::json);
  ASSERT_TRUE(r.has_value()) << r.error()->message();
  EXPECT_EQ(r->JSON(), "[" + taskJSON(1, "open", "ws-home", {}) + "]");

  // Skipping the records must not skip the type check: a bad number fails for JSON output as it
  // does for text.
  src.responses["/api/v1/views/today"].Data = R"([{"number": "x"}])";
  r = Fetch(src, Ask{}, Output::json);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error()->message().starts_with("unexpected task list: "));
}

// Long lists are decoded in two halves at once: the rows keep their order, and a bad task is
// reported as a single pass would have found it.
TEST(Narrowing, LongListsKeepOrderAndTheFirstError) {
  // 5000 tasks have to reach 1 MiB, which takes about 210 bytes each; the assertion below catches
  // a shorter taskJSON that would leave the threaded path untested.
  constexpr int kTasks = 5000;
  std::string data = "[";
  std::string want = "[";
  std::vector<std::int64_t> wantNumbers;
  for (int i = 1; i <= kTasks; ++i) {
    auto t = taskJSON(i, i % 3 == 0 ? "done" : "open", "w", {});
    if (i > 1) data += ',';
    data += t;
    // Every third task is done and gets dropped, so both halves lose rows and the joined result
    // must still be in ascending order, with no gap or doubled comma where the halves meet.
    if (i % 3 != 0) {
      if (want.size() > 1) want += ',';
      want += t;
      wantNumbers.push_back(i);
    }
  }
  data += "]";
  want += "]";
  ASSERT_GE(data.size(), std::size_t{1} << 20);  // large enough for two threads
  Ask a;
  a.Status = {"open"};
  for (auto use : {Output::text, Output::json}) {
    FakeSource src;
    src.responses["/api/v1/views/today"] = {data, ""};
    auto r = Fetch(src, a, use);
    ASSERT_TRUE(r.has_value()) << r.error()->message();
    // Each output fills one side only: the document for JSON, the rows for text.
    EXPECT_EQ(r->JSON(), use == Output::json ? want : "");
    EXPECT_EQ(numbers(*r), use == Output::text ? wantNumbers : std::vector<std::int64_t>{});
    if (use == Output::text) {
      // The rows of both halves print as the records of the kept tasks do, the body gone.
      auto kept = json::decode<std::vector<api::Task>>(want);
      ASSERT_TRUE(kept.has_value()) << kept.error()->message();
      // The expected text is printed from records decoded out of the expected document, so rows
      // built by the two threads are compared with plainly decoded ones.
      io::StringWriter w;
      table::Tree(w, "", *kept);
      EXPECT_EQ(text(*r), w.str());
    }
  }

  // Bad tasks in both halves, each bad in its own way: the earlier one is reported; a bad
  // task in the second half alone is reported too.
  for (bool firstHalf : {true, false}) {
    std::string broken = "[";
    for (int i = 1; i <= kTasks; ++i) {
      if (i > 1) broken += ',';
      // Task 1000 lies in the first half and task 4000 in the second. With both bad, the number
      // error must win even if the second thread finishes first; with only task 4000 bad, the
      // title error must not be lost.
      if (i == 1000 && firstHalf) {
        broken += R"({"id": "t", "number": "x"})";
      } else if (i == 4000) {
        broken += R"({"id": "t", "title": 5})";
      } else {
        broken += taskJSON(i, "open", "w", {});
      }
    }
    broken += "]";
    for (auto use : {Output::text, Output::json}) {
      FakeSource src;
      src.responses["/api/v1/views/today"] = {broken, ""};
      auto r = Fetch(src, Ask{}, use);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error()->message(),
                firstHalf
                    ? "unexpected task list: member \"number\": cannot read string into integer"
                    : "unexpected task list: member \"title\": cannot read number into text");
    }
  }
}

// A source that, as the follower of a large body does, tells each element of the data list
// to the reader while "receiving", and gives it the time for `idle` batches of reading.
class EachSource final : public Source {
 public:
  FakeSource::Body body;
  int idle = 0;            // batches the reader gets; -1: as many as it wants
  bool otherText = false;  // the elements told are of a copy of the list, not of the data
  FakeSource rest;         // answers the other requests

  // Everything not asked for through GetEach, such as the tag check, is answered by the inner fake
  // and needs its responses set there.
  Result<api::Envelope> Get(std::string_view path, const api::Query& query) override {
    return rest.Get(path, query);
  }
  // The path and query are ignored, so whatever list is asked for this way gets body. The reader
  // sees a fixed order of calls: opened, one element per item, closed, then idle.
  Result<api::Envelope> GetEach(std::string_view, const api::Query&,
                                json::Elements& each) override {
    api::Envelope env{QEL_TRY(json::check(body.Data)), body.Meta};
    // A second buffer with equal text. It is a member, so it outlives this call as the elements
    // told from it may have to.
    copy_ = QEL_TRY(json::check(body.Data));
    // With otherText the elements have the right content but do not lie in the data of the answer,
    // so the reader may not take them for parts of it.
    auto list = QEL_TRY(json::parse(otherText ? copy_ : env.Data));
    auto items = QEL_TRY(list.items());
    each.opened(body.Data.size());
    for (const auto& v : items) {
      // The shape is optional, so it is tested for null before use; without one the element is
      // reported as not matching.
      each.element(v, each.shape() != nullptr && json::hasShape(v, *each.shape()));
    }
    each.closed(list);
    // The work happens in the idle call in the condition, which returns false when the reader has
    // no more to do. At 0 no batch is read and at 3 at most three; i never meets -1, so then only
    // the reader ends the loop.
    for (int i = 0; i != idle && each.idle(); ++i) {
    }
    return env;
  }

 private:
  json::Checked copy_;
};

// Whatever share of a list was read while it arrived, and whatever the answer says, a fetch
// gives what reading the list whole gives: the rows, the document and the first error.
TEST(ReadAhead, EndsAsReadingTheListWhole) {
  // Counting starts at 1, so badAt 0 means no malformed task. Every third task is done and every
  // fifth is tagged home: the narrowed Ask keeps 5, 10 and 20 but not 15, which is done.
  auto list = [](int count, int badAt, std::string_view bad) {
    std::string data = "[";
    for (int i = 1; i <= count; ++i) {
      if (i > 1) data += ',';
      data += i == badAt ? std::string(bad)
                         : taskJSON(i, i % 3 == 0 ? "done" : "open", i % 2 ? "w1" : "w2",
                                    i % 5 == 0 ? std::vector<std::string>{"home"}
                                               : std::vector<std::string>{});
    }
    return data + "]";
  };
  const std::string malformed = R"({"id": "t", "number": "x"})";
  // The sizes and positions decide where a fault is met. Task 40 of 300 can be reached while
  // reading ahead, whereas task 4900 of 5000 lies near the end and may be left for the final pass.
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"short", list(300, 0, "")},
      {"two halves at the end", list(5000, 0, "")},
      {"a malformed task early", list(300, 40, malformed)},
      {"a malformed task late", list(5000, 4900, malformed)},
  };
  Ask plain, narrowed;
  narrowed.Status = {"open"};
  narrowed.Tag = {"HOME"};
  // The meta comes with the finished answer, after elements have been told. With the second one
  // the service has applied the filters, so tasks the reader judged to be unwanted must still
  // appear.
  const std::vector<std::string> metas = {"", R"({"filters": ["status[]", "tag[]"]})"};
  for (const auto& [name, data] : bodies) {
    for (const auto& meta : metas) {
      for (const Ask* ask : {&plain, &narrowed}) {
        for (auto out : {Output::text, Output::json}) {
          // The reference result comes from a source that overrides only Get and tells no elements
          // itself.
          FakeSource whole;
          whole.responses["/api/v1/views/today"] = {data, meta};
          whole.responses["/api/v1/views/list"] = {"[]", ""};
          auto want = Fetch(whole, *ask, out);
          // No reading ahead, a few batches, and as much as the reader wants: the share read early
          // must not show in the result.
          for (int idle : {0, 3, -1}) {
            for (bool otherText : {false, true}) {
              SCOPED_TRACE(name + " meta " + meta + (ask == &plain ? "" : " narrowed") +
                           (out == Output::json ? " json" : " text") + " idle " +
                           std::to_string(idle) + (otherText ? " other text" : ""));
              EachSource src;
              src.body = {data, meta};
              src.idle = idle;
              src.otherText = otherText;
              // The tag check is sent only when the narrowed Ask meets an empty meta; the response
              // is set for each run because an unused one does no harm.
              src.rest.responses["/api/v1/views/list"] = {"[]", ""};
              auto got = Fetch(src, *ask, out);
              // Stops here on a mismatch, because the lines below read a value or an error
              // depending on what the reference gave.
              ASSERT_EQ(got.has_value(), want.has_value());
              if (!want) {
                EXPECT_EQ(got.error()->message(), want.error()->message());
                continue;
              }
              EXPECT_EQ(got->JSON(), want->JSON());
              EXPECT_EQ(numbers(*got), numbers(*want));
              EXPECT_EQ(text(*got), text(*want));
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qel::views
