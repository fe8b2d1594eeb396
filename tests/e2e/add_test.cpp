// add against the stand-in service: single runs and batches in text and JSON, -w and -p,
// standard input, the category step and its failures, and the requests each run makes.

#include <string>
#include <vector>

#include "e2e/answer.hpp"
#include "e2e/calls.hpp"
#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

// Runs qel add with given arguments and standard input, then checks three sides of the result: the
// exit code and output, the requests the service recorded, and the tasks it now holds. The helpers
// serve the last two, and next() has to be called before the run whose task number it predicts.
// Tests that compare recorded requests clear the record first, and failures the service would not
// produce by itself are injected just before the run that should meet them.
class Add : public E2ETest {
 protected:
  std::vector<std::string> bodiesAt(const std::string& method, const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) {
      // The path must match exactly, so bodies sent to quick_add/preview are not mixed with those
      // sent to quick_add. They come back in the order of arrival.
      if (r.method == method && r.path == path) out.push_back(r.body);
    }
    return out;
  }
  // The number the next created task gets.
  std::int64_t next() {
    std::int64_t n = 0;
    // One more than the highest number held, or 1 with no tasks. The prediction holds only until
    // something else creates a task.
    server->with([&](devserver::State& st) {
      for (const auto& t : st.tasks) n = std::max(n, t.number);
    });
    return n + 1;
  }
  static std::string num(std::int64_t n) { return "#" + std::to_string(n); }
};

TEST_F(Add, ASingleTextFromSeveralWords) {
  auto n = next();
  server->clearRequests();
  // The words are joined with single spaces and only the ends are trimmed, so the double space
  // inside "fresh  bread" reaches the service. The printed title is the one the service made of
  // it, with "tomorrow" taken out and turned into the due date.
  auto r = run({"add", "  Buy", "fresh  bread", "tomorrow  "});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, num(n) + " Buy fresh bread\n");
  EXPECT_EQ(calls(*server), std::vector<std::string>{"POST /api/v1/quick_add"});
  EXPECT_EQ(bodiesAt("POST", "/api/v1/quick_add"),
            std::vector<std::string>{R"({"text":"Buy fresh  bread tomorrow"})"});
  EXPECT_EQ(server->task(std::to_string(n))->dueOn, "2026-03-11");
}

TEST_F(Add, ASubtaskWithJSON) {
  server->clearRequests();
  // The parent goes out as typed, "#2", and comes back as the uuid of the release task. A single
  // text prints one JSON object, not an array of one.
  auto r = run({"add", "-p", "#2", "Check", "docs", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bodiesAt("POST", "/api/v1/quick_add"),
            std::vector<std::string>{R"({"parent_id":"#2","text":"Check docs"})"});
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": \"")) << r.out;
  EXPECT_NE(r.out.find("\"parent_id\": \"" + release.id + "\""), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("}\n"));

  auto text = run({"add", "--parent", "2", "More docs"});
  EXPECT_TRUE(text.out.ends_with(" More docs (under #2)\n")) << text.out;
}

TEST_F(Add, ItemsMakeABatch) {
  auto n = next();
  // A comma does not split an item: the first one stays a single task. Each item is trimmed before
  // it is sent.
  auto r = run({"add", "--item", "milk, eggs, flour", "--item", " call mum "});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, num(n) + " milk, eggs, flour\n" + num(n + 1) + " call mum\n");

  auto json = run({"add", "--item", "one", "--item", "two", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("[\n  {\n    \"id\": ")) << json.out;
  EXPECT_NE(json.out.find("\"title\": \"one\""), std::string::npos);
  // The offsets of the two titles show that the array keeps the order of the items.
  EXPECT_LT(json.out.find("\"title\": \"one\""), json.out.find("\"title\": \"two\""));
  EXPECT_TRUE(json.out.ends_with("  }\n]\n"));
}

TEST_F(Add, OneWorkspaceRequestPerRun) {
  server->clearRequests();
  // The slug is turned into an id once, before the first item, and that id goes into the body of
  // all three creations.
  auto r = run({"add", "-w", "team", "--item", "a", "--item", "b", "--item", "c"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(calls(*server),
            (std::vector<std::string>{"GET /api/v1/workspaces", "POST /api/v1/quick_add",
                                      "POST /api/v1/quick_add", "POST /api/v1/quick_add"}));
  for (const auto& b : bodiesAt("POST", "/api/v1/quick_add")) {
    EXPECT_NE(b.find("\"workspace_id\":\"" + teamId + "\""), std::string::npos) << b;
  }

  // Slugs are compared with case. The mistake only shows against the service's list, so it exits 1
  // and not 2 as a usage error does.
  auto wrong = run({"add", "-w", "Team", "x"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.err, "qel add: no workspace \"Team\" among yours (inbox, team, side)\n");
}

TEST_F(Add, StdinOneTaskPerLine) {
  auto n = next();
  server->clearRequests();
  // Splitting at the newlines gives five lines. The second holds only a carriage return and the
  // fourth only a tab, so both are skipped and take no number; the last counts although no newline
  // ends it.
  auto r = run({"add", "-"}, "first task\r\n\r\n   second task  \r\n\t\n third");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            num(n) + " first task\n" + num(n + 1) + " second task\n" + num(n + 2) + " third\n");
  EXPECT_EQ(bodiesAt("POST", "/api/v1/quick_add"),
            (std::vector<std::string>{R"({"text":"first task"})", R"({"text":"second task"})",
                                      R"({"text":"third"})"}));

  // "-" with another word is free text.
  auto free = run({"add", "-", "dash"});
  EXPECT_TRUE(free.out.ends_with(" - dash\n")) << free.out;
}

TEST_F(Add, TheBinaryReadsAPipe) {
  auto n = next();
  auto r = runBin({"add", "-", "--json"}, "from a pipe\r\n\r\nand another\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[\n  {\n")) << r.out;
  // The blank line between the two texts creates nothing, so the second text gets n + 1 and not n
  // + 2.
  EXPECT_NE(r.out.find("\"number\": " + std::to_string(n + 1) + ","), std::string::npos) << r.out;
  EXPECT_EQ(server->task(std::to_string(n + 1))->title, "and another");
}

TEST_F(Add, UsageErrorsComeFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    std::string err;
  };
  // Blank text counts as no text, and a blank second item refuses the command although the first
  // is good. "A//B" fails because its middle level is empty.
  const std::vector<Case> cases = {
      {{"add"}, "", "no text given"},
      {{"add", " ", ""}, "", "no text given"},
      {{"add", "-"}, " \r\n\n\t", "no text on stdin"},
      {{"add", "x", "--item", "y"},
       "",
       "--item and free text (or -) do not go together: give one or the other"},
      {{"add", "-", "--item", "y"},
       "",
       "--item and free text (or -) do not go together: give one or the other"},
      {{"add", "--item", "y", "--item", "  "}, "", "--item must not be empty"},
      {{"add", "-p", " ", "x"}, "", "--parent takes a task reference: #number, number or uuid"},
      {{"add", "--parent=", "x"}, "", "--parent takes a task reference: #number, number or uuid"},
      {{"add", "--category", "A//B", "x"},
       "",
       "invalid category path \"A//B\": every level needs a name (A/B/C)"},
  };
  // Without a token a run that got past its arguments would exit 3, so code 2 below shows that the
  // arguments are checked first.
  env.erase("QEL_TOKEN");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = run(c.args, c.stdinText);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with("qel add: " + c.err + "\n\nUsage: qel add ")) << r.err;
  }
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(Add, CategoryIsResolvedInThePreviewedWorkspace) {
  auto n = next();
  server->clearRequests();
  // Nothing but "$team" in the text names the workspace, so the category can be looked up only
  // after a preview has told where the task will go. The path matches without regard to case.
  auto r = run({"add", "--category", "projects/WEBSITE", "Fix footer $team", "--create-tags"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, num(n) + " Fix footer\n");
  auto created = server->task(std::to_string(n));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->categoryId, website);
  EXPECT_EQ(calls(*server),
            (std::vector<std::string>{"POST /api/v1/quick_add/preview",
                                      "GET /api/v1/workspaces/team/categories",
                                      "POST /api/v1/quick_add", "GET /api/v1/tasks/" + created->id,
                                      "PATCH /api/v1/tasks/" + created->id}));
  // The preview and the creation must send the same body; otherwise the category could be looked
  // up in one workspace and the task created in another.
  EXPECT_EQ(bodiesAt("POST", "/api/v1/quick_add/preview"), bodiesAt("POST", "/api/v1/quick_add"));

  // The JSON is the task after its category step.
  auto json = run({"add", "--category", "Projects", "-w", "team", "Another", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"category_id\": \"" + projects + "\""), std::string::npos) << json.out;
}

TEST_F(Add, CategoryNoneIsNoStep) {
  server->clearRequests();
  // None is recognised after trimming and in any case, and it saves the preview and the category
  // lookup as well as the update.
  auto r = run({"add", "--category", " None ", "plain"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(calls(*server), std::vector<std::string>{"POST /api/v1/quick_add"});
}

TEST_F(Add, SlashNoneIsACategoryCalledNone) {
  server->addCategory("inbox", "none");
  auto n = next();
  // The leading slash makes the word a path, which sets it apart from the None that means no
  // category. It then matches "none" without regard to case.
  auto r = run({"add", "--category", "/None", "filed"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(server->task(std::to_string(n))->categoryId.has_value());
}

TEST_F(Add, AMissingCategoryStopsTheBatchBeforeCreating) {
  auto n = next();
  // Items are finished one at a time. The first goes to team, where Projects exists, and is
  // created and filed; the second falls to the inbox, which has no such category, and stops before
  // its creation. The first is not undone.
  auto r = run({"add", "--category", "Projects", "--item", "first $team", "--item", "second"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, num(n) + " first\n");
  EXPECT_EQ(r.err,
            "qel add: 1 of 2 created; item 2 \"second\" failed: no category \"Projects\" in "
            "inbox\n");
  EXPECT_FALSE(server->task(std::to_string(n + 1)));
  EXPECT_EQ(server->task(std::to_string(n))->categoryId, projects);
}

TEST_F(Add, AFailedCategoryStepAfterCreation) {
  auto n = next();
  // The creation succeeds and only the update that sets the category fails. The task stays, so the
  // message has to give its number: a user who just ran the command again would get a second one.
  server->inject(answer("PATCH", "/api/v1/tasks/", 500));
  auto single = run({"add", "-w", "team", "--category", "Projects", "Lost"});
  EXPECT_EQ(single.code, 1);
  EXPECT_EQ(single.out, "");
  EXPECT_EQ(single.err, "qel add: created " + num(n) +
                            " Lost, but could not set its category: Internal Server Error\n");
  EXPECT_TRUE(server->task(std::to_string(n)));

  // A refused permission exits 3 where the server error exited 1. The number is n + 1 because
  // Lost, from the first run, already took n.
  server->inject(answer("PATCH", "/api/v1/tasks/", 403));
  auto batch = run({"add", "-w", "team", "--category", "Projects", "--item", "Kept", "--json"});
  EXPECT_EQ(batch.code, 3);
  EXPECT_EQ(batch.err, "qel add: 1 of 1 created; item 1 \"Kept\" failed: created " + num(n + 1) +
                           " Kept, but could not set its category: Forbidden\n");
  EXPECT_TRUE(
      batch.out.starts_with("{\n  \"error\": {\n    \"item\": 1,\n    \"message\": "
                            "\"created " +
                            num(n + 1) +
                            " Kept, but could not set its category: "
                            "Forbidden\",\n    \"problem\": {\n"))
      << batch.out;
  // The task is listed under tasks although its item failed, in line with the "1 of 1 created" in
  // the message.
  EXPECT_NE(batch.out.find("\"text\": \"Kept\"\n  },\n  \"tasks\": [\n    {\n"), std::string::npos)
      << batch.out;
}

TEST_F(Add, ARefusedLineInABatch) {
  auto n = next();
  // With nothing created, the JSON still has a tasks array, an empty one, so a reader of the
  // output need not treat this as a special case.
  auto r = run({"add", "-p", "3", "--item", "a", "--item", "b", "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("qel add: 0 of 2 created; item 1 \"a\" failed: ")) << r.err;
  EXPECT_TRUE(r.out.ends_with("\"tasks\": []\n}\n")) << r.out;
  EXPECT_FALSE(server->task(std::to_string(n)));
}

TEST_F(Add, APreviewWithoutAWorkspace) {
  // A successful preview that names no workspace gives no place to look the category up. The run
  // ends there and shows the data it received without the envelope around it.
  server->inject(answer("POST", "/api/v1/quick_add/preview", 200, R"({"data":{"title":"x"}})",
                        "application/json"));
  auto r = run({"add", "--category", "Projects", "x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "qel add: unexpected quick-add preview response: {\"title\":\"x\"}\n");
}

// A created task is read as every other task response is, with the same checks.
TEST_F(Add, ACreatedTaskWithoutAnIdIsAnUnexpectedResponse) {
  // Two ways to be malformed: an object that lacks the id, and an array where an object belongs.
  for (const std::string data : {R"({"number":40,"title":"x"})", R"([1])"}) {
    SCOPED_TRACE(data);
    server->inject(
        answer("POST", "/api/v1/quick_add", 201, R"({"data":)" + data + "}", "application/json"));
    auto r = run({"add", "x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("qel add: unexpected task response: ")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Each injected answer was used up by its own run, so this one reaches the service's normal
  // handling and succeeds.
  auto r = run({"add", "x"});
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
}  // namespace qel::e2e
