#include "table/table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/tabwriter.hpp"

namespace qel::table {

namespace {

// One table: the aligner and a line buffer reused for every row, as a view may have
// thousands of them.
class aligned {
 public:
  void row(std::string_view indent, const api::Task& t) {
    line_.clear();
    std::string_view workspace = t.Workspace ? std::string_view(t.Workspace->Slug) : "";
    fmt::format_to(std::back_inserter(line_), "{}#{}\t{}\t{}\t{}\t{}\n", indent, t.Number, Due(t),
                   workspace, t.Status, t.Title);
    tw_.write(std::string_view(line_.data(), line_.size()));
  }

  void parentLine(std::string_view indent, const api::TaskRef& p) {
    line_.clear();
    fmt::format_to(std::back_inserter(line_), "{}(#{})\t\t\t\t{}\n", indent, p.Number, p.Title);
    tw_.write(std::string_view(line_.data(), line_.size()));
  }

  // The table goes out in one write; the caller's writer reports nothing back.
  void finish(io::Writer& w) {
    std::string out = tw_.flush();
    if (!out.empty()) (void)w.write(out);
  }

 private:
  TabWriter tw_{0, 0, 2, ' '};
  fmt::memory_buffer line_;
};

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
  aligned table;
  for (const auto& t : tasks) table.row(indent, t);
  table.finish(w);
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
  aligned table;
  for (const auto& t : tasks) {
    std::string_view p = parentID(t, ids);
    if (!p.empty()) {
      if (ids.contains(p) || written.contains(p)) continue;
      table.parentLine(indent, *t.Parent);
    } else {
      table.row(indent, t);
      p = t.ID;
    }
    if (auto it = children.find(p); it != children.end()) {
      for (const api::Task* c : it->second) table.row(childIndent, *c);
    }
    if (!ids.contains(p)) written.insert(p);
  }
  table.finish(w);
}

Result<void> Groups(io::Writer& w, std::span<const Group> groups) {
  bool any =
      std::any_of(groups.begin(), groups.end(), [](const Group& g) { return !g.tasks.empty(); });
  if (!any) return w.write("No tasks.\n");
  for (const auto& g : groups) {
    if (g.tasks.empty()) continue;
    if (g.title.empty()) {
      Tree(w, "", g.tasks);
      continue;
    }
    QEL_CHECK(w.write(std::string(g.title) + "\n"));
    Tree(w, "  ", g.tasks);
  }
  return {};
}

}  // namespace qel::table
