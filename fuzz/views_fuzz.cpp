// Views over fuzzed envelopes. The input's first byte picks the request (view, and whether a
// workspace slug, statuses and tags are given); the rest, split at NUL bytes, are the view's
// data and meta, the workspace list and the tag check's data, which a Source hands out by
// path.
//
// Properties: a failed check makes no request; Fetch for text and for JSON agree on success
// and failure, and text shows the tasks the document keeps; the document is JSON, and the
// data itself when nothing was asked to narrow by; without meta every kept task passes every
// filter; the text form prints; a task tree has one row per task and no terminal control.
// The tables and the pieces Fetch is made of (applied, rows, marshal) see the same data.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/io.hpp"
#include "base/json/json.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "table/table.hpp"
#include "views/views.hpp"

using namespace qel;
using fuzz::require;

namespace {

struct Pieces {
  std::string data, meta, workspaces, tagCheck;
};

class fuzzedSource final : public views::Source {
 public:
  explicit fuzzedSource(const Pieces& p) : p_(p) {}
  int requests = 0;
  qel::Result<api::Envelope> Get(std::string_view path, const api::Query& query) override {
    ++requests;
    if (path == "/api/v1/workspaces") return fuzz::envelope("GET", path, p_.workspaces);
    auto per = query.find("per");
    if (path == "/api/v1/views/list" && query.size() == 2 && per != query.end() &&
        per->second == std::vector<std::string>{"1"} && query.contains("tag[]")) {
      return fuzz::envelope("GET", path, p_.tagCheck);
    }
    require(fuzz::startsWith(path, "/api/v1/views/"), "views read views", path);
    return fuzz::envelope("GET", path, p_.data, p_.meta);
  }

 private:
  const Pieces& p_;
};

views::Ask makeAsk(std::uint8_t pick) {
  views::Ask ask;
  std::size_t v = pick % 6;
  if (v < views::viewNames.size()) ask.View = std::string(views::viewNames[v]);
  if (pick & 0x08) ask.Workspace = "me";
  if (pick & 0x10) ask.Status = {"open", "done"};
  if (pick & 0x20) ask.Tag = {"Home", "urgent"};
  if (pick & 0x40) ask.Per = 0;  // refused by the check, before any request
  return ask;
}

bool hasTag(const api::Task& t, const std::vector<std::string>& tags) {
  for (const auto& tag : t.Tags) {
    for (const auto& want : tags) {
      if (text::equalFold(tag.Name, want)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto parts = fuzz::splitNul(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  parts.resize(std::max<std::size_t>(parts.size(), 4));
  Pieces p{parts[0], parts[1], parts[2], parts[3]};
  views::Ask ask = makeAsk(data[0]);

  fuzzedSource textSource(p), jsonSource(p);
  auto asText = views::Fetch(textSource, ask, views::Output::text);
  auto asJSON = views::Fetch(jsonSource, ask, views::Output::json);
  require(asText.has_value() == asJSON.has_value(), "text and JSON fetches agree");
  require(textSource.requests == jsonSource.requests, "the same requests either way");

  if (!asText) {
    std::string msg = asText.error()->message();
    require(msg == asJSON.error()->message(), "the same error either way", msg);
    if (find<views::AskError>(asText.error())) {
      require(textSource.requests == 0, "a refused request sends nothing");
    }
  } else {
    require(asText->JSON().empty(), "no document for text");
    const std::string doc(asJSON->JSON().text());
    require(json::validate(doc).has_value(), "the document is JSON", doc);
    require(json::reindent(doc).has_value(), "the document prints", doc);
    if (ask.Workspace.empty() && ask.Status.empty() && ask.Tag.empty()) {
      require(doc == p.data, "nothing to narrow: the data as sent");
    }
    bool allOnClient = p.meta.empty() && asText->View() != "list";
    std::vector<std::int64_t> shown;
    for (const auto& g : asText->groups()) {
      for (const auto& t : g.tasks) {
        shown.push_back(t.Number);
        if (allOnClient && !ask.Status.empty()) {
          require(std::find(ask.Status.begin(), ask.Status.end(), t.Status) != ask.Status.end(),
                  "kept tasks have an asked status", t.Status);
        }
      }
    }
    if (asText->View() != "upcoming") {
      // Text shows the tasks the document keeps, in its order.
      auto kept = json::decode<std::vector<api::Task>>(doc);
      require(kept.has_value(), "the document's tasks decode", doc);
      std::vector<std::int64_t> numbers;
      for (const auto& t : *kept) {
        numbers.push_back(t.Number);
        if (allOnClient && !ask.Tag.empty()) {
          require(hasTag(t, ask.Tag), "kept tasks have an asked tag");
        }
      }
      require(numbers == shown, "text shows the document's tasks");
    }
    for (const auto& g : asJSON->groups()) {
      require(g.tasks.empty(), "groups for JSON hold no tasks");
    }
    io::StringWriter out;
    std::vector<table::Group> groups;
    for (const auto& g : asText->groups()) groups.push_back({g.title, g.tasks});
    require(table::Groups(out, groups).has_value(), "text prints");
    bool any = std::any_of(asText->groups().begin(), asText->groups().end(),
                           [](const views::group& g) { return !g.tasks.empty(); });
    require(any || out.str() == "No tasks.\n", "an empty view says so", out.str());
  }

  // The pieces on their own.
  (void)views::applied(p.meta);
  views::narrowing n;
  n.statuses = {"open"};
  n.tags = {"home"};
  auto kept = n.rows(p.data, views::Output::json);
  auto shown = n.rows(p.data);
  require(kept.has_value() == shown.has_value(), "rows for text and JSON agree");
  if (kept) {
    require(kept->empty() == shown->tasks.empty(), "JSON keeps a task where text has a row");
    auto doc = kept->array();
    require(doc.has_value() && json::validate(doc->text()).has_value(),
            "kept tasks make one JSON array");
    auto root = json::parse(*doc);
    require(root.has_value(), "the kept array reads back");
    auto items = root->items();
    require(items.has_value() && items->size() == shown->tasks.size(), "one row per kept text");
    io::StringWriter out;
    table::Rows(out, "  ", shown->tasks);
    io::StringWriter tree;
    table::Tree(tree, "", shown->tasks);
    // Every task gets exactly one row whatever its parents say, and the service's texts
    // neither add lines nor bring terminal controls.
    std::size_t rows = 0;
    for (const auto& line : text::split(tree.str(), '\n')) {
      require(text::visible(line) == line, "no terminal control in a table", line);
      rows += line.find_first_not_of(' ') != std::string::npos &&
              line[line.find_first_not_of(' ')] == '#';
    }
    require(rows == shown->tasks.size(), "one row per task", tree.str());
    if (auto tasks = json::decode<std::vector<api::Task>>(*doc)) {
      for (const auto& t : *tasks) (void)table::Due(t);
    }
  } else {
    require(kept.error()->message() == shown.error()->message(), "rows fail alike");
  }
  return 0;
}
