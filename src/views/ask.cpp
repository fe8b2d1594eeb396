/*
 * Checks a user's request for a view and turns it into query parameters. check() settles the view
 * first, then runs the askRules table over the request and stops at the first message that isn't
 * empty, wrapping it in an AskError that carries the rule's name. query() validates nothing
 * itself, so it is to be given the view check() returned, as Fetch does.
 */
#include "views/ask.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "base/dates.hpp"
#include "base/text.hpp"

namespace qel::views {

namespace {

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
      return fmt::format("unknown status {} ({})", text::quote(s), text::join(statusNames, ", "));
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

}  // namespace

// Order decides which error is reported: with an unknown status and page 0, only the status is
// named.
const std::array<askRule, 6> askRules = {{
    {"status", statusRule},
    {"priority", priorityRule},
    {"due_from", dueFromRule},
    {"due_to", dueToRule},
    {"page", pageRule},
    {"per", perRule},
}};

// An empty value passes, since it stands for a date that was not given.
std::string dateRule(std::string_view flag, std::string_view value) {
  if (value.empty() || dates::isDate(value)) return {};
  return fmt::format("--{} must be YYYY-MM-DD, got {}", flag, text::quote(value));
}

// Status, Tag and Workspace don't count here, because query() sends them for other views too.
bool Ask::listOnly() const {
  return !Query.empty() || !Priority.empty() || !DueFrom.empty() || !DueTo.empty() ||
         Page.has_value() || Per.has_value();
}

Result<std::string> Ask::resolvedView() const {
  if (View.empty()) return std::string(listOnly() ? "list" : "today");
  if (!oneOf(viewNames, View)) {
    return fail(askError("view", fmt::format("unknown view {} ({})", text::quote(View),
                                            text::join(viewNames, ", "))));
  }
  // With Per 5, an empty View has already become list above, while today is refused here.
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
  // Filters below go to the list view alone; check() has refused them for the others.
  if (view != "list") return q;
  // No priorities means no key at all, as the key is made by the first push.
  for (auto p : Priority) q["priority_rank[]"].push_back(std::to_string(p));
  if (!Query.empty()) q["q"] = {Query};
  if (!DueFrom.empty()) q["due_from"] = {DueFrom};
  if (!DueTo.empty()) q["due_to"] = {DueTo};
  if (Page) q["page"] = {std::to_string(*Page)};
  if (Per) q["per"] = {std::to_string(*Per)};
  return q;
}

}  // namespace qel::views
