// The service's answers as outside input. The input's first two bytes are an HTTP status, the
// rest a response body.
//
// 1. The body decodes into every record (tasks with nested subtasks, workspaces and their
//    parts, lists of them) or fails with a message; only valid JSON decodes. A task judged
//    without reading it (the body, and each element of a body that is a list) is judged to
//    read exactly when reading it succeeds, and reading only what a list shows of it fails
//    with the same error or gives the same row.
// 2. decodeProblem makes a problem for any status and body: its status is the response's,
//    a problem without title and detail keeps nothing of the body, its text starts with its
//    title, is never empty and holds no terminal control but its own line breaks, and its
//    JSON form is an object of the seven members in order.
// 3. Client::Do over a transport that answers with that status and body: a problem for 400
//    and up, an empty envelope for 204 or a blank body, else an envelope whose data and meta
//    are JSON, or the unexpected-response error naming the request.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/problem.hpp"
#include "api/records.hpp"
#include "base/json/json.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"

using namespace qel;
using fuzz::require;

namespace {

template <class T>
void decodeAs(std::string_view body, bool valid) {
  auto r = json::decode<T>(body);
  if (r) {
    require(valid, "only valid JSON decodes");
  } else {
    require(!r.error()->message().empty(), "decode errors have a text");
  }
}

std::size_t countTasks(const api::Task& t) {
  std::size_t n = 1;
  for (const auto& s : t.Subtasks) n += countTasks(s);
  return n;
}

void checkRecords(std::string_view body) {
  bool valid = json::validate(body).has_value();
  decodeAs<api::Progress>(body, valid);
  decodeAs<api::TaskRef>(body, valid);
  decodeAs<api::Tag>(body, valid);
  decodeAs<api::Link>(body, valid);
  decodeAs<api::WorkspaceRef>(body, valid);
  decodeAs<api::Workspace>(body, valid);
  decodeAs<std::vector<api::Workspace>>(body, valid);
  decodeAs<std::vector<api::Task>>(body, valid);
  if (auto t = json::decode<api::Task>(body)) {
    require(valid, "only valid JSON decodes");
    (void)countTasks(*t);
  }
  if (auto root = json::parse(body)) {
    auto judged = [](const json::Value& v) {
      api::Task whole, listed;
      auto read = api::read(v, whole);
      require(api::readsAsTask(v) == read.has_value(),
              "a task is judged to read exactly when it reads", v.raw());
      require(json::hasShape(v, api::taskShape()) == read.has_value(),
              "a task has the task's shape exactly when it reads", v.raw());
      api::Task narrowed;
      auto readNarrowed = api::readListed(v, narrowed, api::Listed::narrowing);
      require(readNarrowed.has_value() == read.has_value() &&
                  (read ? narrowed.Status == whole.Status &&
                              narrowed.WorkspaceID == whole.WorkspaceID &&
                              narrowed.Tags.size() == whole.Tags.size()
                        : readNarrowed.error()->message() == read.error()->message()),
              "listed for narrowing reads what reading reads, or fails as it fails", v.raw());
      auto readListed = api::readListed(v, listed);
      require(readListed.has_value() == read.has_value(), "listed reads when it reads", v.raw());
      if (!read) {
        require(readListed.error()->message() == read.error()->message(),
                "listed fails with the error of reading", v.raw());
        return;
      }
      api::TextStore a, b;
      auto rowWhole = api::row(whole, a), rowListed = api::row(listed, b);
      require(rowWhole.ID == rowListed.ID && rowWhole.Number == rowListed.Number &&
                  rowWhole.ParentID == rowListed.ParentID && rowWhole.DueOn == rowListed.DueOn &&
                  rowWhole.DueTime == rowListed.DueTime && rowWhole.Overdue == rowListed.Overdue &&
                  rowWhole.WorkspaceSlug == rowListed.WorkspaceSlug &&
                  rowWhole.Status == rowListed.Status && rowWhole.Title == rowListed.Title &&
                  rowWhole.Parent.has_value() == rowListed.Parent.has_value() &&
                  listed.WorkspaceID == whole.WorkspaceID &&
                  listed.Tags.size() == whole.Tags.size(),
              "listed gives the row and the narrowing of reading", v.raw());
      api::Task known;
      require(api::readListed(v, known, api::Listed::row, true) && known.Title == whole.Title &&
                  known.Number == whole.Number && known.WorkspaceID == whole.WorkspaceID &&
                  known.Tags.size() == whole.Tags.size(),
              "listed as known to read gives what reading gives", v.raw());
    };
    judged(*root);
    if (root->kind() == json::Value::Kind::Array) {
      (void)root->forEachItem([&](std::size_t, const json::Value& item) -> Result<void> {
        judged(item);
        return {};
      });
    }
  }
}

void checkProblem(int status, std::string_view body) {
  auto p = api::decodeProblem(status, body);
  require(p != nullptr, "a problem for every answer");
  require(p->Status == status, "the status is the response's");
  require(p->IsAuth() == (status == 401 || status == 403), "IsAuth is 401 or 403");
  if (p->Title.empty() && p->Detail.empty()) {
    require(p->Type.empty() && p->Code.empty() && !p->Errors && !p->CurrentLockVersion,
            "a problem without title and detail keeps nothing of the body");
  }
  std::string msg = p->message();
  if (p->Title.empty() && p->Detail.empty() && api::reasonPhrase(status).empty()) {
    require(msg == "HTTP " + std::to_string(status), "a status without a phrase: its number", msg);
  }
  require(!msg.empty(), "never an empty text");
  require(fuzz::startsWith(msg, text::visible(p->Title)), "the text starts with the title", msg);
  // The line breaks are the message's own; the service's texts bring no terminal control.
  for (const auto& line : text::split(msg, '\n')) {
    require(text::visible(line) == line, "no terminal control in the text", msg);
  }

  json::Writer w;
  p->writeJSON(w);
  auto doc = w.take();
  require(doc.has_value(), "a problem writes as JSON", doc ? "" : doc.error()->message());
  auto root = json::parse(*doc);
  require(root.has_value(), "the written problem parses", *doc);
  auto members = root->members();
  require(members.has_value() && members->size() == 7, "seven members", *doc);
  static constexpr std::string_view kKeys[] = {
      "type", "title", "status", "detail", "code", "errors", "current_lock_version"};
  for (std::size_t i = 0; i < 7; ++i) {
    require((*members)[i].key == kKeys[i], "members in declared order", *doc);
  }
  ErrorPtr asError = p;
  require(find<api::Problem>(errorf("wrapped: {}", asError)) == p, "found through a wrap");
}

class answering final : public api::Transport {
 public:
  int status = 200;
  std::string body;
  Result<api::HttpResponse> send(const api::HttpRequest&) override {
    return api::HttpResponse{status, body};
  }
};

void checkClient(int status, std::string_view body) {
  auto t = std::make_shared<answering>();
  t->status = status;
  t->body = std::string(body);
  api::Client c;
  c.BaseURL = "http://127.0.0.1:1";
  c.Token = "fuzz";
  c.HTTPClient = t;
  auto env = c.Get("/api/v1/tasks/1", {});
  if (status >= 400) {
    require(!env.has_value(), "400 and up fail");
    auto p = find<api::Problem>(env.error());
    require(p && p->Status == status, "the failure is a problem with the status");
    return;
  }
  if (status == 204 || text::trimSpace(body).empty()) {
    require(env && env->Data.empty() && env->Meta.empty(), "no content: an empty envelope");
    return;
  }
  if (!env) {
    std::string prefix =
        "unexpected response from GET /api/v1/tasks/1 (HTTP " + std::to_string(status) + "): ";
    require(fuzz::startsWith(env.error()->message(), prefix), "unexpected-response wording",
            env.error()->message());
    return;
  }
  require(json::validate(body).has_value(), "only a JSON body is an envelope");
  require(env->Data.empty() || json::validate(env->Data).has_value(), "data is JSON");
  require(env->Meta.empty() || json::validate(env->Meta).has_value(), "meta is JSON");
  // What the task store and the views do with data next.
  (void)json::decode<api::Task>(env->Data);
  (void)json::decode<std::vector<api::Task>>(env->Data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Any 16-bit status, so that odd ones (0, 99, 600, 65535) are tried as well.
  int status = data[0] << 8 | data[1];
  std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  checkRecords(body);
  checkProblem(status, body);
  checkClient(status, body);
  return 0;
}
