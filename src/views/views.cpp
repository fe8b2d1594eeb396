#include "views/views.hpp"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "api/workspaces.hpp"
#include "base/dates.hpp"
#include "base/text.hpp"

namespace qel::views {

namespace {

template <std::size_t N>
std::string joinNames(const std::array<std::string_view, N>& names) {
  std::string out;
  for (auto n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& names, std::string_view s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

ErrorPtr askError(std::string field, std::string message) {
  return std::make_shared<AskError>(std::move(field), std::move(message));
}

std::string statusRule(const Ask& a) {
  for (const auto& s : a.Status) {
    if (!oneOf(statusNames, s)) {
      return fmt::format("unknown status {} ({})", text::quote(s), joinNames(statusNames));
    }
  }
  return {};
}

std::string priorityRule(const Ask& a) {
  for (auto p : a.Priority) {
    if (p < 0 || p > 3) {
      return fmt::format("--priority must be 0 to 3, got {}", text::quote(std::to_string(p)));
    }
  }
  return {};
}

std::string dueFromRule(const Ask& a) {
  return dateRule("due-from", a.DueFrom);
}
std::string dueToRule(const Ask& a) {
  return dateRule("due-to", a.DueTo);
}

std::string pageRule(const Ask& a) {
  if (a.Page && *a.Page < 1) return "--page must be at least 1";
  return {};
}

std::string perRule(const Ask& a) {
  if (a.Per && (*a.Per < 1 || *a.Per > 200)) return "--per must be 1 to 200";
  return {};
}

constexpr std::string_view kViewsPath = "/api/v1/views/";

}  // namespace

const std::array<askRule, 6> askRules = {{
    {"status", statusRule},
    {"priority", priorityRule},
    {"due_from", dueFromRule},
    {"due_to", dueToRule},
    {"page", pageRule},
    {"per", perRule},
}};

std::string dateRule(std::string_view flag, std::string_view value) {
  if (value.empty() || dates::isDate(value)) return {};
  return fmt::format("--{} must be YYYY-MM-DD, got {}", flag, text::quote(value));
}

bool Ask::listOnly() const {
  return !Query.empty() || !Priority.empty() || !DueFrom.empty() || !DueTo.empty() ||
         Page.has_value() || Per.has_value();
}

Result<std::string> Ask::resolvedView() const {
  if (View.empty()) return std::string(listOnly() ? "list" : "today");
  if (!oneOf(viewNames, View)) {
    return fail(askError(
        "view", fmt::format("unknown view {} ({})", text::quote(View), joinNames(viewNames))));
  }
  if (View == "list" || !listOnly()) return View;
  return fail(askError("view",
                       "--query, --priority, --due-from, --due-to, --page and --per only apply "
                       "to the list view"));
}

Result<std::string> Ask::check() const {
  auto v = QEL_TRY(resolvedView());
  for (const auto& rule : askRules) {
    if (auto msg = rule.check(*this); !msg.empty()) {
      return fail(askError(std::string(rule.name), std::move(msg)));
    }
  }
  return v;
}

api::Query Ask::query(std::string_view view, std::string_view workspaceID) const {
  api::Query q;
  if (!workspaceID.empty()) q["workspace_id"] = {std::string(workspaceID)};
  if (!Status.empty()) q["status[]"] = Status;
  if (!Tag.empty()) q["tag[]"] = Tag;
  if (view != "list") return q;
  for (auto p : Priority) q["priority_rank[]"].push_back(std::to_string(p));
  if (!Query.empty()) q["q"] = {Query};
  if (!DueFrom.empty()) q["due_from"] = {DueFrom};
  if (!DueTo.empty()) q["due_to"] = {DueTo};
  if (Page) q["page"] = {std::to_string(*Page)};
  if (Per) q["per"] = {std::to_string(*Per)};
  return q;
}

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

const std::string& rowWorkspace(const api::Task& t) {
  return t.Workspace ? t.Workspace->ID : t.WorkspaceID;
}

bool narrowing::none() const {
  return workspace.empty() && statuses.empty() && tags.empty();
}

bool narrowing::keep(const api::Task& t) const {
  if (!workspace.empty() && rowWorkspace(t) != workspace) return false;
  if (!statuses.empty() && std::find(statuses.begin(), statuses.end(), t.Status) == statuses.end())
    return false;
  if (!tags.empty()) {
    return std::any_of(t.Tags.begin(), t.Tags.end(), [&](const api::Tag& tag) {
      return std::any_of(tags.begin(), tags.end(),
                         [&](const std::string& want) { return text::equalFold(tag.Name, want); });
    });
  }
  return true;
}

Result<narrowing::kept> narrowing::rows(std::string_view data, Use use) const {
  auto root = json::parse(data);
  if (!root) return fail(errorf("unexpected task list: {}", root.error()));
  return rows(*root, use);
}

Result<narrowing::kept> narrowing::rows(const json::Checked& data, Use use) const {
  auto root = json::parse(data);
  if (!root) return fail(errorf("unexpected task list: {}", root.error()));
  return rows(*root, use);
}

namespace {

// Below this many bytes of tasks a second thread costs more than it saves.
constexpr std::size_t kParallelFromBytes = 1u << 20;

// Decodes the elements of a task list from item on, while they start before stop (null: to
// the end), handing each task and its value (read, so its end is known) to take.
template <class Take>
Result<void> eachTask(json::Cursor& c, json::Value& item, const char* stop, Take take) {
  api::Task t;
  do {
    if (stop != nullptr && item.begin() >= stop) return {};
    t = api::Task{};
    if (auto r = api::read(item, t); !r) return fail(errorf("unexpected task list: {}", r.error()));
    take(t, item);
  } while (c.nextItem(item));
  return {};
}

// After this many tasks a stretch of a list makes room for its rows at their average size so
// far, up to one row per this many bytes: grown by doubling, the rows of a long list touched
// twice their memory, page by page.
constexpr std::size_t kSizedAfter = 64;
constexpr std::size_t kFewestBytes = 64;

}  // namespace

// For JSON: the text of the tasks that pass the narrowing; unnarrowed, the data is the
// document and no text is kept.
Result<void> narrowing::keptText(json::Cursor& c, json::Value& item, const char* stop,
                                 kept& out) const {
  return eachTask(c, item, stop, [&](const api::Task& t, const json::Value& v) {
    if (out.indented && keep(t)) {
      out.raw.push_back(v);
      out.indented->add(v);
    }
  });
}

// For text: the rows of the kept tasks, their texts copied into out.texts. end is the end of
// the list: room is made up to it, so that the second half's rows join the first's in place.
Result<void> narrowing::keptRow(json::Cursor& c, json::Value& item, const char* stop,
                                const char* end, kept& out) const {
  const char* from = item.begin();
  std::size_t count = 0;
  return eachTask(c, item, stop, [&](const api::Task& t, const json::Value& v) {
    if (keep(t)) out.tasks.push_back(api::row(t, out.texts));
    if (++count == kSizedAfter) {
      const std::string_view raw = v.raw();
      const auto done = static_cast<std::size_t>(raw.data() + raw.size() - from);
      const auto all = static_cast<std::size_t>(end - from);
      const std::size_t rows = all / done * count + all % done * count / done;
      out.tasks.reserve(std::min(rows + rows / 16, all / kFewestBytes));
    }
  });
}

Result<narrowing::kept> narrowing::rows(const json::Value& data, Use use) const {
  kept k;
  if (data.isNull()) return k;
  if (data.kind() == json::Value::Kind::Array) {
    return use == Use::json ? keptTexts(data) : keptRows(data);
  }
  auto items = data.items();  // not a list: its error
  return fail(errorf("unexpected task list: {}", items.error()));
}

namespace {

// The kept tasks as one array.
Result<json::Checked> keptJSON(narrowing::kept& k) {
  if (k.indented) return k.indented->take();
  return marshal(k.raw);
}

}  // namespace

Result<FetchedView> rowsResult(std::string view, json::Checked data, const narrowing& n, Use use) {
  auto k = n.rows(data, use);
  if (!k) return fail(k.error());
  json::Checked doc;
  // Unnarrowed, the service's data is the document byte for byte; moving it is free. Text
  // keeps no document, so the body goes when this returns.
  if (use == Use::json) doc = n.none() ? std::move(data) : QEL_TRY(keptJSON(*k));
  std::vector<group> groups;
  groups.push_back(group{"", std::move(k->tasks)});
  return FetchedView(std::move(view), std::move(doc), std::move(groups), std::move(k->texts));
}

namespace {

// Reads a task list with read(cursor, item, stop, out), which goes on from item while items
// start before stop (null: to the end). A long list is read in two halves split near its
// middle byte without indexing it first: into first from the start on this thread, into second
// on another from the first task after the split. The error is the first in order, as a single
// pass would give.
template <class Out, class Read>
Result<void> inHalves(const json::Value& data, Out& first, Out& second, Read read) {
  const std::string_view whole = data.raw();
  json::Cursor c(data);
  json::Value item;
  if (whole.size() < kParallelFromBytes || std::thread::hardware_concurrency() < 2) {
    return c.nextItem(item) ? read(c, item, nullptr, first) : Result<void>{};
  }
  // The other thread first skips to the split, at about a seventh of the cost of reading
  // what it skips: the split sits a little after the middle so that both finish together.
  const char* mid = whole.data() + whole.size() / 2 + whole.size() / 28;
  std::future<Result<void>> later;
  try {
    later = std::async(std::launch::async, [&]() -> Result<void> {
      json::Cursor from(data);
      json::Value v;
      while (from.nextItem(v)) {
        if (v.begin() >= mid) return read(from, v, nullptr, second);
      }
      return {};
    });
  } catch (const std::system_error&) {
    mid = nullptr;  // no thread to be had: one pass
  }
  auto done = c.nextItem(item) ? read(c, item, mid, first) : Result<void>{};
  auto rest = later.valid() ? later.get() : Result<void>{};
  QEL_CHECK(done);
  return rest;
}

}  // namespace

// For JSON only the kept texts are wanted. Narrowed, they are also laid out as the array to
// print while they are read, each half on its own; the body is not needed afterwards.
Result<narrowing::kept> narrowing::keptTexts(const json::Value& data) const {
  kept k, second;
  if (!none()) {
    // Room for all of it laid out, which costs only address space until written: neither
    // half is copied as it grows, and the second joins the first in place.
    const std::size_t size = data.raw().size();
    k.indented.emplace().reserve(size + size / 2);
    second.indented.emplace().reserve(size);
  }
  QEL_CHECK(inHalves(data, k, second,
                     [this](json::Cursor& c, json::Value& item, const char* stop, kept& out) {
                       return keptText(c, item, stop, out);
                     }));
  k.raw.insert(k.raw.end(), second.raw.begin(), second.raw.end());
  if (k.indented) k.indented->join(std::move(*second.indented));
  return k;
}

// Text keeps rows; those of the second half and their texts join the first's at the end.
Result<narrowing::kept> narrowing::keptRows(const json::Value& data) const {
  kept k, second;
  const std::string_view whole = data.raw();
  const char* end = whole.data() + whole.size();
  QEL_CHECK(inHalves(data, k, second,
                     [this, end](json::Cursor& c, json::Value& item, const char* stop, kept& out) {
                       return keptRow(c, item, stop, end, out);
                     }));
  k.tasks.insert(k.tasks.end(), second.tasks.begin(), second.tasks.end());
  k.texts.adopt(std::move(second.texts));
  return k;
}

namespace {

Result<object> readMembers(const json::Value& v) {
  object obj;
  QEL_CHECK(json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    (void)m.raw();  // its end found once, for the walk and the copy
    obj.insert_or_assign(std::string(k), m);
    return {};
  }));
  return obj;
}

void writeObject(json::Writer& w, const object& obj) {
  w.beginObject();
  for (const auto& [k, v] : obj) w.key(k).raw(v);
  w.endObject();
}

}  // namespace

Result<void> member(const object& obj, std::string_view key, std::string& target) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (auto r = json::read(it->second, target); !r) {
    return fail(errorf("unexpected upcoming view: {}: {}", key, r.error()));
  }
  return {};
}

Result<void> member(const object& obj, std::string_view key, std::vector<object>& target) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  target.clear();
  if (it->second.isNull()) return {};
  auto r = it->second.forEachItem([&](std::size_t, const json::Value& item) -> Result<void> {
    target.push_back(QEL_TRY(readMembers(item)));
    return {};
  });
  if (!r) return fail(errorf("unexpected upcoming view: {}: {}", key, r.error()));
  return {};
}

Result<json::Checked> marshal(const std::vector<json::Value>& values) {
  json::Writer w(json::Html::Keep);
  std::size_t size = 2;
  for (const auto& v : values) size += v.raw().size() + 1;
  w.reserve(size);
  w.beginArray();
  for (const auto& v : values) w.raw(v);
  w.endArray();
  return w.takeChecked();
}

Result<json::Checked> marshal(const object& obj) {
  json::Writer w(json::Html::Keep);
  writeObject(w, obj);
  return w.takeChecked();
}

Result<json::Checked> marshal(const std::vector<object>& objects) {
  json::Writer w(json::Html::Keep);
  w.beginArray();
  for (const auto& o : objects) writeObject(w, o);
  w.endArray();
  return w.takeChecked();
}

Result<FetchedView> upcomingResult(json::Checked data, const narrowing& n, Use use) {
  auto root = json::parse(data);
  if (!root) return fail(errorf("unexpected upcoming view: {}", root.error()));
  auto top = readMembers(*root);
  if (!top) return fail(errorf("unexpected upcoming view: {}", top.error()));
  object& obj = *top;

  // Rebuilt members live here; the object's values point into them or into data.
  std::deque<json::Checked> texts;
  auto replace = [&](object& o, std::string_view key, json::Checked text) -> Result<void> {
    texts.push_back(std::move(text));
    o.insert_or_assign(std::string(key), QEL_TRY(json::parse(texts.back())));
    return {};
  };
  const bool rebuild = use == Use::json && !n.none();
  api::TextStore rowTexts;

  std::vector<object> days;
  QEL_CHECK(member(obj, "days", days));
  std::vector<group> groups;
  std::vector<object> keptDays;
  for (auto& day : days) {
    std::string date;
    QEL_CHECK(member(day, "date", date));
    auto tasks = day.find("tasks");
    auto k =
        QEL_TRY(tasks == day.end() ? n.rows(std::string_view(), use) : n.rows(tasks->second, use));
    bool any = !k.raw.empty();
    if (rebuild && any) {
      QEL_CHECK(replace(day, "tasks", QEL_TRY(keptJSON(k))));
      keptDays.push_back(std::move(day));
    }
    rowTexts.adopt(std::move(k.texts));
    groups.push_back(group{std::move(date), std::move(k.tasks)});
  }
  if (auto someday = obj.find("someday"); someday != obj.end()) {
    auto k = QEL_TRY(n.rows(someday->second, use));
    if (rebuild) QEL_CHECK(replace(obj, "someday", QEL_TRY(keptJSON(k))));
    rowTexts.adopt(std::move(k.texts));
    groups.push_back(group{"Someday", std::move(k.tasks)});
  }

  json::Checked doc;
  if (use == Use::text) {
    // No document for text: the body goes when this returns.
  } else if (!rebuild) {
    doc = std::move(data);
  } else {
    if (obj.contains("days")) QEL_CHECK(replace(obj, "days", QEL_TRY(marshal(keptDays))));
    // A null view stays null, as there is no object to rebuild.
    doc = root->isNull() ? QEL_TRY(json::check("null")) : QEL_TRY(marshal(obj));
  }
  return FetchedView("upcoming", std::move(doc), std::move(groups), std::move(rowTexts));
}

Result<FetchedView> Fetch(Source& source, const Ask& ask, Use use) {
  auto view = QEL_TRY(ask.check());
  std::string wsID;
  if (!ask.Workspace.empty()) wsID = QEL_TRY(workspaceID(source, ask.Workspace));

  std::string path(kViewsPath);
  path += view;
  auto env = QEL_TRY(source.Get(path, ask.query(view, wsID)));

  narrowing n;
  // The list view takes every filter itself.
  if (view != "list") {
    auto done = applied(env.Meta);
    if (!done.contains("workspace_id")) n.workspace = wsID;
    if (!done.contains("status")) n.statuses = ask.Status;
    if (!done.contains("tag") && !ask.Tag.empty()) {
      // The view did not filter by tags, so let the list view refuse unknown tag names.
      api::Query check{{"tag[]", ask.Tag}, {"per", {"1"}}};
      std::string list(kViewsPath);
      list += "list";
      QEL_CHECK(source.Get(list, check));
      n.tags = ask.Tag;
    }
  }
  if (view == "upcoming") return upcomingResult(std::move(env.Data), n, use);
  return rowsResult(std::move(view), std::move(env.Data), n, use);
}

}  // namespace qel::views
