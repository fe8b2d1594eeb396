#include "table/table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/tabwriter.hpp"
#include "base/text.hpp"

namespace qel::table {

namespace {

// One table: the service's texts made visible (a tab or line feed in them would break the
// columns or fake a row), the aligner and a line buffer reused for every row, as a view may
// have thousands of them.
class aligned {
 public:
  void row(std::string_view indent, const api::TaskRow& t) {
    line_.clear();
    line_.append(indent);
    line_ += '#';
    appendNumber(t.Number);
    line_ += '\t';
    // Due(t), made visible a piece at a time.
    if (!t.DueOn) {
      line_ += '-';
    } else {
      text::appendVisible(line_, *t.DueOn);
      if (t.DueTime) {
        line_ += ' ';
        text::appendVisible(line_, *t.DueTime);
      }
      if (t.Overdue) line_.append(" !");
    }
    line_ += '\t';
    text::appendVisible(line_, t.WorkspaceSlug);
    line_ += '\t';
    text::appendVisible(line_, t.Status);
    line_ += '\t';
    text::appendVisible(line_, t.Title);
    line_ += '\n';
    tw_.write(line_);
  }

  void parentLine(std::string_view indent, const api::TaskRow::ParentRef& p) {
    line_.clear();
    line_.append(indent);
    line_.append("(#");
    appendNumber(p.Number);
    line_.append(")\t\t\t\t");
    text::appendVisible(line_, p.Title);
    line_ += '\n';
    tw_.write(line_);
  }

  // The table goes out in pieces as it is aligned; the caller's writer reports nothing back.
  void finish(io::Writer& w) { (void)tw_.flush(w); }

 private:
  void appendNumber(std::int64_t n) {
    fmt::format_int digits(n);
    line_.append(digits.data(), digits.size());
  }

  TabWriter tw_{0, 0, 2, ' '};
  std::string line_;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The ids that tasks name as their parent, each with the first listed task that has it (kNone
// when none does). Only these are looked up: most rows of a long view have no parent.
using idSet = std::unordered_map<std::string_view, std::size_t>;

// The parent a task is shown under: its parent_id when that parent is listed, or when the
// task describes the parent itself (so a parent line can stand in for it).
std::string_view parentID(const api::TaskRow& t, const idSet& ids) {
  if (t.ParentID.empty()) return {};
  if (t.Parent) return t.ParentID;
  auto it = ids.find(t.ParentID);
  return it != ids.end() && it->second != kNone ? t.ParentID : std::string_view{};
}

std::vector<api::TaskRow> rowsOf(std::span<const api::Task> tasks) {
  std::vector<api::TaskRow> out;
  out.reserve(tasks.size());
  for (const auto& t : tasks) out.push_back(api::row(t));
  return out;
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

void Rows(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks) {
  aligned table;
  for (const auto& t : tasks) table.row(indent, t);
  table.finish(w);
}

void Rows(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks) {
  Rows(w, indent, rowsOf(tasks));
}

void Tree(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks) {
  Tree(w, indent, rowsOf(tasks));
}

// Every task is written exactly once, so the output stays proportional to the list whatever
// the parents say. A task sits under its listed parent when its chain of listed parents ends
// at a top-level row or at a subtask of an unlisted parent; one whose chain runs in a circle
// (or into one) is a top-level row. The service nests one level deep; deeper subtasks, which
// it should never send, are written at the subtask indent right after their parent.
void Tree(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks) {
  const std::size_t n = tasks.size();
  idSet ids;
  for (const auto& t : tasks) {
    if (!t.ParentID.empty()) ids.try_emplace(t.ParentID, kNone);
  }
  if (!ids.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      auto it = ids.find(tasks[i].ID);
      if (it != ids.end() && it->second == kNone) it->second = i;
    }
  }

  std::vector<std::size_t> parent(n, kNone);  // the listed parent
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view p = parentID(tasks[i], ids);
    if (p.empty()) continue;
    if (auto it = ids.find(p); it != ids.end()) parent[i] = it->second;
  }

  // Whether the chain above a task ends at a root rather than in a circle, found for each
  // task once by walking up until a task already judged.
  enum class Chain : unsigned char { unknown, walking, rooted, circular };
  std::vector<Chain> chain(n, Chain::unknown);
  std::vector<std::size_t> path;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = i;
    while (chain[at] == Chain::unknown) {
      chain[at] = Chain::walking;
      path.push_back(at);
      if (parent[at] == kNone) {
        chain[at] = Chain::rooted;
        break;
      }
      at = parent[at];
    }
    Chain verdict = chain[at] == Chain::rooted ? Chain::rooted : Chain::circular;
    for (std::size_t k : path) chain[k] = verdict;
    path.clear();
  }

  std::vector<std::vector<std::size_t>> children(n);
  std::unordered_map<std::string_view, std::vector<std::size_t>> unlisted;  // by parent id
  for (std::size_t i = 0; i < n; ++i) {
    if (chain[i] == Chain::circular) continue;
    if (parent[i] != kNone) {
      children[parent[i]].push_back(i);
    } else if (auto p = parentID(tasks[i], ids); !p.empty()) {
      unlisted[p].push_back(i);
    }
  }

  const std::string childIndent = std::string(indent) + "  ";
  aligned table;
  std::vector<std::size_t> stack;
  // The descendants of a written task, depth-first, in list order among siblings.
  auto writeBelow = [&](std::size_t top) {
    stack.assign(children[top].rbegin(), children[top].rend());
    while (!stack.empty()) {
      std::size_t c = stack.back();
      stack.pop_back();
      table.row(childIndent, tasks[c]);
      stack.insert(stack.end(), children[c].rbegin(), children[c].rend());
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const api::TaskRow& t = tasks[i];
    if (chain[i] == Chain::circular || (parent[i] == kNone && parentID(t, ids).empty())) {
      table.row(indent, t);
      writeBelow(i);
      continue;
    }
    if (parent[i] != kNone) continue;  // written under its listed parent
    // The first subtask of an unlisted parent brings the parent line and all its siblings.
    auto group = unlisted.find(parentID(t, ids));
    if (group == unlisted.end()) continue;
    table.parentLine(indent, *t.Parent);
    for (std::size_t c : group->second) {
      table.row(childIndent, tasks[c]);
      writeBelow(c);
    }
    unlisted.erase(group);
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
    QEL_CHECK(w.write(text::visible(g.title) + "\n"));
    Tree(w, "  ", g.tasks);
  }
  return {};
}

}  // namespace qel::table
