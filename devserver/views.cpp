// /api/v1/views/<view>: today, upcoming, inbox, list and trash.
//
// today:    tasks outside the trash, not done or cancelled, due today or earlier, not snoozed
//           (start_on after today);
// upcoming: the same kind of tasks due in the seven days after today, grouped by day (only
//           days that have tasks), and "someday": those without a due date;
// inbox:    the same kind of tasks in the user's personal workspace;
// list:     every task outside the trash, any status, with search, priorities, due range and
//           paging (50 per page unless per says otherwise, at most 200);
// trash:    the tasks in the trash.
// Each view applies only the filters State::viewFilters names for it and reports in
// meta.filters the ones it applied that the request used. When a view applies the status
// filter, the statuses asked for replace its "not done or cancelled" rule.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "devserver/internal.hpp"

namespace qel::devserver {

namespace {

constexpr std::array<std::string_view, 5> kViews = {"today", "upcoming", "inbox", "list", "trash"};
constexpr std::array<std::string_view, 5> kStatuses = {"open", "in_progress", "waiting", "done",
                                                       "cancelled"};
constexpr int64_t kUpcomingDays = 7;

std::string baseName(std::string_view filter) {
  if (filter.ends_with("[]")) filter.remove_suffix(2);
  return std::string(filter);
}

std::optional<int64_t> integer(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// What the request asked for, checked.
struct Ask {
  std::string workspaceId;
  std::vector<std::string> statuses;
  std::vector<std::string> tags;  // folded
  std::string q;
  std::vector<int64_t> priorities;
  std::string dueFrom, dueTo;
  int64_t page = 1;
  int64_t per = 50;
};

Refusal readAsk(State& st, const Call& c, bool isList, Ask& a) {
  if (auto ws = c.value("workspace_id"); ws && !ws->empty()) {
    if (!isMember(st, *c.user, *ws)) {
      return invalid("unknown_workspace", "workspace_id",
                     fmt::format("no workspace {} among yours", *ws));
    }
    a.workspaceId = *ws;
  }
  for (const auto& s : c.values("status[]")) {
    if (std::find(kStatuses.begin(), kStatuses.end(), s) == kStatuses.end()) {
      return invalid("invalid", "status", fmt::format("unknown status \"{}\"", s));
    }
    a.statuses.push_back(s);
  }
  for (const auto& name : c.values("tag[]")) {
    bool known = false;
    for (const auto& ws : st.workspaces) {
      if (st.role(ws, c.user->id) && st.tagByName(ws.id, name) != nullptr) known = true;
    }
    if (!known) {
      return invalid("unknown_tag", "tag",
                     fmt::format("no workspace of yours has a tag \"{}\"", name));
    }
    a.tags.push_back(fold(trimmed(name)));
  }
  if (!isList) return std::nullopt;
  a.q = c.value("q").value_or("");
  for (const auto& p : c.values("priority_rank[]")) {
    auto v = integer(p);
    if (!v || *v < 0 || *v > 3)
      return invalid("invalid", "priority_rank", fmt::format("must be 0 to 3, got \"{}\"", p));
    a.priorities.push_back(*v);
  }
  for (auto [key, out] : {std::pair{"due_from", &a.dueFrom}, std::pair{"due_to", &a.dueTo}}) {
    auto v = c.value(key);
    if (!v || v->empty()) continue;
    if (!parseDate(*v))
      return invalid("invalid", key, fmt::format("must be YYYY-MM-DD, got \"{}\"", *v));
    *out = *v;
  }
  if (auto v = c.value("page")) {
    auto n = integer(*v);
    if (!n || *n < 1) return invalid("invalid", "page", "must be at least 1");
    a.page = *n;
  }
  if (auto v = c.value("per")) {
    auto n = integer(*v);
    if (!n || *n < 1 || *n > 200) return invalid("invalid", "per", "must be 1 to 200");
    a.per = *n;
  }
  return std::nullopt;
}

struct Applied {
  std::set<std::string> names;      // base names
  std::vector<std::string> report;  // as configured, for the filters the request used
};

Applied applied(const ViewFilters& config, const Ask& a) {
  Applied out;
  for (const auto& f : config) {
    auto base = baseName(f);
    out.names.insert(base);
    bool used =
        (base == "workspace_id" && !a.workspaceId.empty()) ||
        (base == "status" && !a.statuses.empty()) || (base == "tag" && !a.tags.empty()) ||
        (base == "q" && !a.q.empty()) || (base == "priority_rank" && !a.priorities.empty()) ||
        (base == "due_from" && !a.dueFrom.empty()) || (base == "due_to" && !a.dueTo.empty());
    if (used) out.report.push_back(f);
  }
  return out;
}

bool matches(State& st, const Task& t, const Ask& a, const Applied& ap, bool openOnly) {
  auto on = [&](const char* f) { return ap.names.count(f) > 0; };
  if (on("workspace_id") && !a.workspaceId.empty() && t.workspaceId != a.workspaceId) return false;
  if (on("status") && !a.statuses.empty()) {
    if (std::find(a.statuses.begin(), a.statuses.end(), t.status) == a.statuses.end()) return false;
  } else if (openOnly && !openish(t)) {
    return false;
  }
  if (on("tag") && !a.tags.empty()) {
    bool any = false;
    for (const auto& id : t.tagIds) {
      auto* tg = st.tag(id);
      if (tg != nullptr && std::find(a.tags.begin(), a.tags.end(), fold(tg->name)) != a.tags.end())
        any = true;
    }
    if (!any) return false;
  }
  if (on("q") && !a.q.empty()) {
    auto q = fold(a.q);
    bool hit = fold(t.title).find(q) != std::string::npos ||
               (t.description && fold(*t.description).find(q) != std::string::npos);
    if (!hit) return false;
  }
  if (on("priority_rank") && !a.priorities.empty()) {
    if (!t.priorityRank || std::find(a.priorities.begin(), a.priorities.end(), *t.priorityRank) ==
                               a.priorities.end()) {
      return false;
    }
  }
  if (on("due_from") && !a.dueFrom.empty() && (!t.dueOn || *t.dueOn < a.dueFrom)) return false;
  if (on("due_to") && !a.dueTo.empty() && (!t.dueOn || *t.dueOn > a.dueTo)) return false;
  return true;
}

// Due date, then time (tasks without one last), then number.
bool byDue(const Task* x, const Task* y) {
  auto key = [](const Task* t) {
    return std::tuple(t->dueOn.value_or("9999-99-99"), t->dueTime.value_or("99:99"), t->number);
  };
  return key(x) < key(y);
}

Json rows(State& st, const std::vector<Task*>& ts) {
  Json out = Json::array();
  for (auto* t : ts) out.push_back(taskJson(st, *t));
  return out;
}

Json metaOf(const Applied& ap) {
  Json filters = Json::array();
  for (const auto& f : ap.report) filters.push_back(f);
  return Json{{"filters", std::move(filters)}};
}

}  // namespace

Reply viewsRoute(State& st, const Call& c) {
  if (c.segs.size() != 2) return notFound("no such endpoint");
  const auto& view = c.segs[1];
  if (std::find(kViews.begin(), kViews.end(), view) == kViews.end()) {
    return notFound(fmt::format("no view \"{}\" (today, upcoming, inbox, list, trash)", view));
  }
  if (c.method != "GET") return problem(405, "method_not_allowed", "Method not allowed", "");
  if (auto r = needScope(c, kRead)) return *r;

  Ask a;
  if (auto r = readAsk(st, c, view == "list", a)) return *r;
  auto it = st.viewFilters.find(view);
  Applied ap = applied(it != st.viewFilters.end() ? it->second : ViewFilters{}, a);

  auto today = st.todayText();
  auto* inbox = st.inboxOf(c.user->id);
  std::vector<Task*> picked, someday;
  std::map<std::string, std::vector<Task*>> days;
  auto last = formatDate(st.today() + std::chrono::days{kUpcomingDays});
  for (auto& t : st.tasks) {
    if (!isMember(st, *c.user, t.workspaceId)) continue;
    bool trashed = t.deletedAt.has_value();
    if (view == "trash") {
      if (trashed && matches(st, t, a, ap, false)) picked.push_back(&t);
      continue;
    }
    if (trashed) continue;
    if (view == "list") {
      if (matches(st, t, a, ap, false)) picked.push_back(&t);
      continue;
    }
    if (!matches(st, t, a, ap, true)) continue;
    if (t.startOn && *t.startOn > today) continue;
    if (view == "today" && t.dueOn && *t.dueOn <= today) picked.push_back(&t);
    if (view == "inbox" && inbox != nullptr && t.workspaceId == inbox->id) picked.push_back(&t);
    if (view == "upcoming") {
      if (!t.dueOn) {
        someday.push_back(&t);
      } else if (*t.dueOn > today && *t.dueOn <= last) {
        days[*t.dueOn].push_back(&t);
      }
    }
  }

  Json meta = metaOf(ap);
  if (view == "upcoming") {
    Json dayList = Json::array();
    for (auto& [date, ts] : days) {
      std::sort(ts.begin(), ts.end(), byDue);
      dayList.push_back(Json{{"date", date}, {"tasks", rows(st, ts)}});
    }
    Json data{{"days", std::move(dayList)}, {"someday", rows(st, someday)}};
    meta["from"] = formatDate(st.today() + std::chrono::days{1});
    meta["to"] = last;
    return envelope(data, &meta);
  }
  if (view == "today") std::sort(picked.begin(), picked.end(), byDue);
  if (view == "list") {
    auto total = static_cast<int64_t>(picked.size());
    // A page far past the end is empty; never multiply it into an overflow.
    auto first = a.page - 1 > total / a.per ? total : std::min(total, (a.page - 1) * a.per);
    auto end = std::min(total, first + a.per);
    std::vector<Task*> page(picked.begin() + first, picked.begin() + end);
    meta["page"] = a.page;
    meta["per"] = a.per;
    meta["total"] = total;
    meta["total_pages"] = (total + a.per - 1) / a.per;
    return envelope(rows(st, page), &meta);
  }
  meta["total"] = static_cast<int64_t>(picked.size());
  return envelope(rows(st, picked), &meta);
}

}  // namespace qel::devserver
