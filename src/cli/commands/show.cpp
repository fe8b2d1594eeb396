// show: one task in detail.

#include <optional>
#include <string>

#include "base/tabwriter.hpp"
#include "base/text.hpp"
#include "cli/args.hpp"
#include "cli/wiring.hpp"
#include "cli/commands/commands.hpp"
#include "cli/print.hpp"
#include "table/table.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

const std::string_view kShowUsage = R"usage(Usage: qel show <#number|number|uuid> [--json]

Shows one task with its subtasks, tags, links and description.
)usage";

namespace {

// The text, or empty when absent.
std::string deref(const std::optional<std::string>& s) {
  return s ? *s : std::string();
}

// The full detail of one task: labelled fields, subtasks, links, description. Every text of
// the service is made visible; the description keeps its lines and tabs.
void printDetail(const app& a, const api::Task& t) {
  a.out(fmt::format("#{} {}\n", t.Number, text::visible(t.Title)));

  std::vector<std::string> tags;
  for (const auto& tag : t.Tags) tags.push_back(tag.Name);
  const std::pair<const char*, std::string> rows[] = {
      {"Status", t.Status},
      {"Parent", t.Parent ? fmt::format("#{} {}", t.Parent->Number, t.Parent->Title) : ""},
      {"Due", t.DueOn ? table::Due(t) : ""},
      {"Start", deref(t.StartOn)},
      {"Priority", t.PriorityRank ? std::to_string(*t.PriorityRank) : ""},
      {"Tags", text::join(tags, ", ")},
      {"Checklist",
       t.Checklist.Total > 0 ? fmt::format("{}/{}", t.Checklist.Done, t.Checklist.Total) : ""},
      {"Assignee", t.UpForGrabs ? "up for grabs" : ""},
      {"Completed", deref(t.CompletedAt)},
      {"Deleted", deref(t.DeletedAt)},
      {"ID", t.ID},
  };
  TabWriter tw(0, 0, 1, ' ');
  for (const auto& [label, value] : rows) {
    if (!value.empty()) tw.write(fmt::format("  {}:\t{}\n", label, text::visible(value)));
  }
  a.out(tw.flush());

  if (!t.Subtasks.empty()) {
    a.out(
        fmt::format("\nSubtasks ({}/{} done):\n", t.SubtaskProgress.Done, t.SubtaskProgress.Total));
    table::Rows(*a.env.Stdout, "  ", t.Subtasks);
  }
  if (!t.Links.empty()) {
    std::string links = "\nLinks:\n";
    for (const auto& l : t.Links) {
      links += l.Title.empty()
                   ? fmt::format("  {}\n", text::visible(l.URL))
                   : fmt::format("  {} <{}>\n", text::visible(l.Title), text::visible(l.URL));
    }
    a.out(links);
  }
  const std::string full = deref(t.Description);
  auto description = text::trimSpace(full);
  if (!description.empty()) {
    a.out(fmt::format("\n{}\n", text::visible(description, text::Layout::Block)));
  }
}

}  // namespace

namespace {

struct showOptions {
  FlagSet fs = newFlags("show", {{0, serviceValues::activeTasks}});
  bool& asJSON = fs.boolean({.name = "json"});
};

}  // namespace

FlagSet showFlags(std::string_view) {
  return showOptions().fs;
}

Result<void> show(app& a, const Args& args) {
  showOptions o;
  const bool& asJSON = o.asJSON;
  auto refs = QEL_TRY(parseArgs(o.fs, args));
  if (refs.size() != 1) return fail(usageErr("expected exactly one task reference"));
  auto engine = QEL_TRY(ops(a));
  auto snap = QEL_TRY(engine->Get(refs[0]));
  if (asJSON) return printJSON(a, snap.Raw);
  printDetail(a, snap.Task);
  return {};
}

}  // namespace qel::cli
