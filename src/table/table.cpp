#include "table/table.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/tabwriter.hpp"

namespace qel::table {

namespace {

TabWriter newAligner() {
  return TabWriter(0, 0, 2, ' ');
}

// The table goes out in one write; the caller's writer reports nothing back.
void finish(io::Writer& w, TabWriter& tw) {
  std::string out = tw.flush();
  if (!out.empty()) (void)w.write(out);
}

void row(TabWriter& tw, std::string_view indent, const api::Task& t) {
  std::string workspace = t.Workspace ? t.Workspace->Slug : std::string();
  tw.write(fmt::format("{}#{}\t{}\t{}\t{}\t{}\n", indent, t.Number, Due(t), workspace, t.Status,
                       t.Title));
}

using idSet = std::unordered_set<std::string_view>;

// The parent a task is shown under: its parent_id when that parent is listed, or when the
// task describes the parent itself (so a parent line can stand in for it).
std::string_view parentID(const api::Task& t, const idSet& ids) {
  if (!t.ParentID) return {};
  if (ids.contains(*t.ParentID) || t.Parent) return *t.ParentID;
  return {};
}

}  // namespace

std::string Due(const api::Task& t) {
  if (!t.DueOn) return "-";
  std::string s = *t.DueOn;
  if (t.DueTime) {
    s += ' ';
    s += *t.DueTime;
  }
  if (t.Overdue) s += " !";
  return s;
}

void Rows(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks) {
  TabWriter tw = newAligner();
  for (const auto& t : tasks) row(tw, indent, t);
  finish(w, tw);
}

void Tree(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks) {
  idSet ids;
  ids.reserve(tasks.size());
  for (const auto& t : tasks) ids.insert(t.ID);

  std::unordered_map<std::string_view, std::vector<const api::Task*>> children;
  for (const auto& t : tasks) {
    if (auto p = parentID(t, ids); !p.empty()) children[p].push_back(&t);
  }

  const std::string childIndent = std::string(indent) + "  ";
  std::unordered_set<std::string_view> written;  // unlisted parents already shown
  TabWriter tw = newAligner();
  for (const auto& t : tasks) {
    std::string_view p = parentID(t, ids);
    if (!p.empty()) {
      if (ids.contains(p) || written.contains(p)) continue;
      tw.write(fmt::format("{}(#{})\t\t\t\t{}\n", indent, t.Parent->Number, t.Parent->Title));
    } else {
      row(tw, indent, t);
      p = t.ID;
    }
    if (auto it = children.find(p); it != children.end()) {
      for (const api::Task* c : it->second) row(tw, childIndent, *c);
    }
    if (!ids.contains(p)) written.insert(p);
  }
  finish(w, tw);
}

}  // namespace qel::table
