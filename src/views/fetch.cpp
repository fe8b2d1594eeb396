#include "api/workspaces.hpp"
#include "views/halves.hpp"
#include "views/views.hpp"

namespace qel::views {

namespace {

constexpr std::string_view kViewsPath = "/api/v1/views/";

}  // namespace

std::set<std::string, std::less<>> applied(std::string_view meta) {
  std::set<std::string, std::less<>> names;
  if (meta.empty()) return names;
  auto root = json::parse(meta);
  if (!root) return names;
  std::vector<std::string> filters;
  auto read = json::readObject(*root, [&](std::string_view k, const json::Value& m) {
    if (json::keyIs(k, "filters")) return json::read(m, filters);
    return Result<void>{};
  });
  if (!read) return names;
  for (auto& f : filters) {
    if (f.ends_with("[]")) f.resize(f.size() - 2);
    names.insert(std::move(f));
  }
  return names;
}

Result<std::string> workspaceID(Source& source, std::string_view slug) {
  auto got = QEL_TRY(api::GetWorkspaces(source));
  auto w = QEL_TRY(api::FindWorkspace(got.List, slug));
  return w.ID;
}

Result<FetchedView> rowsResult(std::string view, json::Checked data, const narrowing& n, Output out,
                               std::optional<Result<KeptTasks>> read) {
  auto k = read ? std::move(*read) : n.rows(data, out);
  if (!k) return fail(k.error());
  json::Checked doc;
  // Unnarrowed, the service's data is the document byte for byte; moving it is free. Text
  // keeps no document, so the body goes when this returns. Narrowed, the kept tasks are
  // copied already: the body goes before their parts are joined into one.
  if (out == Output::json && n.none()) {
    doc = std::move(data);
  } else if (out == Output::json) {
    if (k->copied) {
      json::Checked gone(std::move(data));  // assigning an empty one would keep the memory
    }
    doc = QEL_TRY(k->array());
  }
  std::vector<group> groups;
  groups.push_back(group{"", std::move(k->tasks)});
  return FetchedView(std::move(view), std::move(doc), std::move(groups), std::move(k->texts));
}

Result<FetchedView> Fetch(Source& source, const Ask& ask, Output out) {
  auto view = QEL_TRY(ask.check());
  std::string wsID;
  if (!ask.Workspace.empty()) wsID = QEL_TRY(workspaceID(source, ask.Workspace));

  std::string path(kViewsPath);
  path += view;
  // The narrowing if the service applies none of the filters asked for, which it tells only
  // once the body is in: the tasks of a long list are read by it while the body arrives.
  narrowing asked;
  if (view != "list") asked = narrowing{wsID, ask.Status, ask.Tag};
  std::optional<ReadAhead> ahead;
  if (view != "upcoming") ahead.emplace(asked, out);
  auto env = QEL_TRY(ahead ? source.GetEach(path, ask.query(view, wsID), *ahead)
                           : source.Get(path, ask.query(view, wsID)));

  narrowing n;
  bool checkTags = false;
  // The list view takes every filter itself.
  if (view != "list") {
    auto done = applied(env.Meta);
    if (!done.contains("workspace_id")) n.workspace = wsID;
    if (!done.contains("status")) n.statuses = ask.Status;
    // The view did not filter by tags, so let the list view refuse unknown tag names.
    checkTags = !done.contains("tag") && !ask.Tag.empty();
    if (checkTags) n.tags = ask.Tag;
  }
  auto checkTagNames = [&]() -> Result<void> {
    if (!checkTags) return {};
    api::Query check{{"tag[]", ask.Tag}, {"per", {"1"}}};
    std::string list(kViewsPath);
    list += "list";
    QEL_CHECK(source.Get(list, check));
    return {};
  };
  if (view == "upcoming") {
    QEL_CHECK(checkTagNames());
    return upcomingResult(std::move(env.Data), n, out);
  }
  // What was read ahead of a long list is finished while the service answers the tag check,
  // whose refusal comes first.
  std::optional<Result<KeptTasks>> read;
  auto finish = [&]() -> Result<void> {
    read = ahead->finish(env.Data, n);
    return {};
  };
  if (checkTags && env.Data.text().size() >= kParallelFromBytes) {
    auto checkFirst = [&](bool alone) -> Result<void> {
      QEL_CHECK(checkTagNames());
      return alone ? finish() : Result<void>{};
    };
    QEL_CHECK(atOnce(checkFirst, finish));
  } else {
    QEL_CHECK(checkTagNames());
    QEL_CHECK(finish());
  }
  return rowsResult(std::move(view), std::move(env.Data), n, out, std::move(read));
}

}  // namespace qel::views
