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

// Every line of a text broken to the window's width.
std::string wrapped(std::string_view shown, std::size_t width) {
  // The line break is added only once out holds text, so empty lines at the start would vanish;
  // printDetail passes trimmed text. Empty lines further on survive: "a\n\nb" comes back with its
  // gap.
  std::string out;
  for (const auto& line : text::split(shown, '\n')) {
    if (!out.empty()) out += '\n';
    out += text::join(text::wrap(line, width), "\n");
  }
  return out;
}

// The text, or empty when absent.
std::string deref(const std::optional<std::string>& s) {
  return s ? *s : std::string();
}

// The full detail of one task: labelled fields, subtasks, links, description. Every text of
// the service is made visible; the description keeps its lines and tabs, and on a terminal
// is wrapped to the window.
void printDetail(const app& a, const api::Task& t) {
  const term::Colours c = a.screen.out;
  // Texts go through visible first and are painted after, so the colour sequences added here are
  // not themselves run through it.
  auto visible = [](std::string_view s) { return text::visible(s); };
  a.out(fmt::format("{} {}\n", term::painted(c, term::sgr::accent, fmt::format("#{}", t.Number)),
                    term::painted(c, term::sgr::bold, visible(t.Title))));

  std::string tags;
  for (const auto& tag : t.Tags) {
    // The separator is appended outside paint, which leaves the commas uncoloured.
    if (!tags.empty()) tags += ", ";
    term::paint(tags, c, term::serviceColour(c, tag.Color), visible(tag.Name));
  }
  const auto styles =
      table::Styles(a.screen, t.Status, t.Overdue,
                    t.DueOn ? std::optional<std::string_view>(*t.DueOn) : std::nullopt);
  // A status without a style of its own takes the style of the whole row.
  const std::string_view status = styles.status.empty() ? styles.row : styles.status;
  // Each value as it is shown; empty ones are left out.
  const std::pair<const char*, std::string> rows[] = {
      {"Status", term::painted(c, status, visible(t.Status))},
      {"Parent", t.Parent ? fmt::format("{} {}",
                                        term::painted(c, term::sgr::accent,
                                                      fmt::format("#{}", t.Parent->Number)),
                                        visible(t.Parent->Title))
                          : ""},
      {"Due", t.DueOn ? term::painted(c, styles.due, visible(table::Due(t))) : ""},
      {"Start", visible(deref(t.StartOn))},
      {"Priority", t.PriorityRank ? std::to_string(*t.PriorityRank) : ""},
      {"Tags", tags},
      {"Checklist",
       t.Checklist.Total > 0 ? fmt::format("{}/{}", t.Checklist.Done, t.Checklist.Total) : ""},
      {"Assignee", t.UpForGrabs ? "up for grabs" : ""},
      {"Completed", visible(deref(t.CompletedAt))},
      {"Deleted", visible(deref(t.DeletedAt))},
      {"ID", visible(t.ID)},
  };
  TabWriter tw(0, 0, 1, ' ');
  for (const auto& [label, value] : rows) {
    // An empty string drops the row, label included. A priority of 0 still shows, because its row
    // tests for presence and holds "0", while a checklist with a total of 0 yields no row.
    if (!value.empty()) tw.write(fmt::format("  {}:\t{}\n", label, value));
  }
  a.out(tw.flush());

  if (!t.Subtasks.empty()) {
    // The counts come from SubtaskProgress and not from the length of Subtasks.
    a.out(fmt::format("\n{}\n",
                      term::painted(c, term::sgr::bold,
                                    fmt::format("Subtasks ({}/{} done):", t.SubtaskProgress.Done,
                                                t.SubtaskProgress.Total))));
    // Rows is handed Stdout itself instead of going through a.out, so the heading has to be
    // written before this call.
    table::Rows(*a.env.Stdout, "  ", t.Subtasks, a.screen);
  }
  if (!t.Links.empty()) {
    std::string links = "\n" + term::painted(c, term::sgr::bold, "Links:") + "\n";
    for (const auto& l : t.Links) {
      // A link without a title shows its bare URL; otherwise the URL follows the title in angle
      // brackets.
      links += l.Title.empty()
                   ? fmt::format("  {}\n", text::visible(l.URL))
                   : fmt::format("  {} <{}>\n", text::visible(l.Title), text::visible(l.URL));
    }
    a.out(links);
  }
  // Held in a local so that the text outlives description, should trimSpace return a view into it.
  const std::string full = deref(t.Description);
  auto description = text::trimSpace(full);
  // A description of nothing but white space counts as absent. This return ends the whole detail,
  // so a new section must be printed above it.
  if (description.empty()) return;
  std::string shown = text::visible(description, text::Layout::Block);
  // A width of 0 means no wrapping, and the lines stay as long as they are.
  if (a.screen.width > 0) shown = wrapped(shown, a.screen.width);
  a.out(fmt::format("\n{}\n", shown));
}

}  // namespace

namespace {

// asJSON is a reference obtained from fs, so fs must be declared, and thereby initialised, before
// it.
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
  // asJSON was bound before this call and gets its value here, so it must not be read earlier.
  auto refs = QEL_TRY(parseArgs(o.fs, args));
  // The count is checked before ops and Get, so a wrong command line fails without asking for a
  // task.
  if (refs.size() != 1) return fail(usageErr("expected exactly one task reference"));
  auto engine = QEL_TRY(ops(a));
  auto snap = QEL_TRY(engine->Get(refs[0]));
  // JSON output takes snap.Raw and skips printDetail, so no painting, wrapping or visible applies
  // to it.
  if (asJSON) return printJSON(a, snap.Raw);
  printDetail(a, snap.Task);
  return {};
}

}  // namespace qel::cli
