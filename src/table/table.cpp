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
  explicit aligned(const term::Screen& screen) : screen_(screen) {
    if (screen.columns) {
      tw_.measure(text::columns, screen.width);
    } else if (screen.out != term::Colours::none) {
      tw_.measure(text::runeCountShown);
    }
  }

  // Each cell styled by itself on a coloured screen, so that the padding between stays plain.
  void row(std::string_view indent, const api::TaskRow& t) {
    const auto [over, due, status] = Styles(screen_, t.Status, t.Overdue, t.DueOn);
    line_.clear();
    line_.append(indent);
    open(over, term::sgr::accent);
    line_ += '#';
    appendNumber(t.Number);
    close(over, term::sgr::accent);
    line_ += '\t';
    // Due(t), made visible a piece at a time.
    if (!t.DueOn) {
      open(over);
      line_ += '-';
      close(over);
    } else {
      open(over, due);
      text::appendVisible(line_, *t.DueOn);
      if (t.DueTime) {
        line_ += ' ';
        text::appendVisible(line_, *t.DueTime);
      }
      if (t.Overdue) line_.append(" !");
      close(over, due);
    }
    line_ += '\t';
    open(over, term::sgr::dim);
    text::appendVisible(line_, t.WorkspaceSlug);
    close(over, term::sgr::dim);
    line_ += '\t';
    open(over, status);
    text::appendVisible(line_, t.Status);
    close(over, status);
    line_ += '\t';
    open(over);
    text::appendVisible(line_, t.Title);
    close(over);
    line_ += '\n';
    tw_.write(line_);
  }

  void parentLine(std::string_view indent, const api::TaskRow::ParentRef& p) {
    line_.clear();
    line_.append(indent);
    open(term::sgr::accent);
    line_.append("(#");
    appendNumber(p.Number);
    line_.append(")");
    close(term::sgr::accent);
    line_.append("\t\t\t\t");
    text::appendVisible(line_, p.Title);
    line_ += '\n';
    tw_.write(line_);
  }

  // Room for the text of rows lines of a usual length, which longer ones grow past.
  void reserve(std::size_t rows) {
    constexpr std::size_t kLineBytes = 96;
    tw_.reserve(rows * kLineBytes);
  }

  // The table goes out in pieces as it is aligned; the caller's writer reports nothing back.
  void finish(io::Writer& w) { (void)tw_.flush(w); }

 private:
  void appendNumber(std::int64_t n) {
    fmt::format_int digits(n);
    line_.append(digits.data(), digits.size());
  }

  // A cell's style: the row's (dim for a task that is over) and the cell's own.
  void open(std::string_view rowStyle, std::string_view cellStyle = {}) {
    if (screen_.out == term::Colours::none || (rowStyle.empty() && cellStyle.empty())) return;
    line_.append("\x1b[");
    line_.append(rowStyle);
    if (!rowStyle.empty() && !cellStyle.empty()) line_ += ';';
    line_.append(cellStyle);
    line_ += 'm';
  }
  void close(std::string_view rowStyle, std::string_view cellStyle = {}) {
    if (screen_.out == term::Colours::none || (rowStyle.empty() && cellStyle.empty())) return;
    line_.append("\x1b[0m");
  }

  const term::Screen& screen_;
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

TaskStyles Styles(const term::Screen& screen, std::string_view status, bool overdue,
                  std::optional<std::string_view> dueOn) {
  TaskStyles st;
  if (screen.out == term::Colours::none) return st;
  if (status == "done" || status == "cancelled") st.row = term::sgr::dim;
  if (status == "in_progress") st.status = term::sgr::highlight;
  if (overdue) {
    st.due = term::sgr::red;
  } else if (dueOn && *dueOn == screen.today) {
    st.due = term::sgr::bold;
  }
  return st;
}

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

void Rows(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks,
          const term::Screen& screen) {
  aligned table(screen);
  for (const auto& t : tasks) table.row(indent, t);
  table.finish(w);
}

void Rows(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks,
          const term::Screen& screen) {
  Rows(w, indent, rowsOf(tasks), screen);
}

void Tree(io::Writer& w, std::string_view indent, std::span<const api::Task> tasks,
          const term::Screen& screen) {
  Tree(w, indent, rowsOf(tasks), screen);
}

namespace {

// The index of each task's listed parent (kNone for none), with ids filled in for every
// parent id a task names.
std::vector<std::size_t> listedParents(std::span<const api::TaskRow> tasks, idSet& ids) {
  const std::size_t n = tasks.size();
  for (const auto& t : tasks) {
    if (!t.ParentID.empty()) ids.try_emplace(t.ParentID, kNone);
  }
  if (!ids.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      auto it = ids.find(tasks[i].ID);
      if (it != ids.end() && it->second == kNone) it->second = i;
    }
  }
  std::vector<std::size_t> parent(n, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view p = parentID(tasks[i], ids);
    if (p.empty()) continue;
    if (auto it = ids.find(p); it != ids.end()) parent[i] = it->second;
  }
  return parent;
}

// Whether the chain of listed parents above each task runs in a circle (or into one) rather
// than ending at a root, found for each task once by walking up until a task already judged.
std::vector<bool> inCircle(const std::vector<std::size_t>& parent) {
  const std::size_t n = parent.size();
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
  std::vector<bool> circular(n);
  for (std::size_t i = 0; i < n; ++i) circular[i] = chain[i] == Chain::circular;
  return circular;
}

}  // namespace

// Every task is written exactly once, so the output stays proportional to the list whatever
// the parents say. A task sits under its listed parent when its chain of listed parents ends
// at a top-level row or at a subtask of an unlisted parent; one whose chain runs in a circle
// (or into one) is a top-level row. The service nests one level deep; deeper subtasks, which
// it should never send, are written at the subtask indent right after their parent.
void Tree(io::Writer& w, std::string_view indent, std::span<const api::TaskRow> tasks,
          const term::Screen& screen) {
  const std::size_t n = tasks.size();
  idSet ids;
  const std::vector<std::size_t> parent = listedParents(tasks, ids);
  const std::vector<bool> circular = inCircle(parent);

  std::vector<std::vector<std::size_t>> children(n);
  std::unordered_map<std::string_view, std::vector<std::size_t>> unlisted;  // by parent id
  for (std::size_t i = 0; i < n; ++i) {
    if (circular[i]) continue;
    if (parent[i] != kNone) {
      children[parent[i]].push_back(i);
    } else if (auto p = parentID(tasks[i], ids); !p.empty()) {
      unlisted[p].push_back(i);
    }
  }

  const std::string childIndent = std::string(indent) + "  ";
  aligned table(screen);
  table.reserve(n);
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
    if (circular[i] || (parent[i] == kNone && parentID(t, ids).empty())) {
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

Result<void> Groups(io::Writer& w, std::span<const Group> groups, const term::Screen& screen) {
  bool any =
      std::any_of(groups.begin(), groups.end(), [](const Group& g) { return !g.tasks.empty(); });
  if (!any) return w.write("No tasks.\n");
  for (const auto& g : groups) {
    if (g.tasks.empty()) continue;
    if (g.title.empty()) {
      Tree(w, "", g.tasks, screen);
      continue;
    }
    QEL_CHECK(w.write(term::painted(screen.out, term::sgr::bold, text::visible(g.title)) + "\n"));
    Tree(w, "  ", g.tasks, screen);
  }
  return {};
}

}  // namespace qel::table
