// priority: lists a workspace's priority labels.

#include "cli/commands/commands.hpp"
#include "cli/subcommand.hpp"
#include "taxonomy/taxonomy.hpp"

namespace qel::cli {

// parseUsage in docs.cpp reads a usage text by its layout: the first double space ends an item's
// term, and a line indented deeper than the item continues its description. Keep both when editing
// the flag lines.
const std::string_view kPriorityUsage = R"usage(Usage: qel priority ls [flags]

Lists the four priority ranks with the names a workspace gives them, 0 (highest) first.
The ranks are what --priority and "!p0" to "!p3" in a quick-add line take.

Flags:
  -w, --workspace SLUG  the workspace; ls lists every one of yours without it, a change
                        goes to your inbox (or to the only workspace the token reaches)
  --json                print the result as JSON
)usage";

namespace {
constexpr std::string_view kWords[] = {"ls"};
}  // namespace

const std::span<const std::string_view> kPrioritySubcommands = kWords;

// Builds the set from the same call as priority() below, so the flags described here and those
// parsed there stay the same.
FlagSet priorityFlags(std::string_view subcommand) {
  return newTaxonomyFlags("priority " + std::string(subcommand)).fs;
}

Result<void> priority(app& a, const Args& args) {
  auto sub = QEL_TRY(subcommand(args, kPrioritySubcommands));
  auto f = newTaxonomyFlags("priority " + sub.word);
  QEL_CHECK(f.parse(sub.rest, {}));
  // The callbacks fetch one workspace's labels, format a line and pick its colour. Rank 0 labelled
  // High prints as "0  High".
  return list<taxonomy::PriorityLabel>(
      a, f, [](const taxonomy::Workspace& ws) { return ws.PriorityLabels(); },
      [](const taxonomy::PriorityLabel& p) { return fmt::format("{}  {}", p.Rank, p.Label); },
      "No priority labels.", [](const taxonomy::PriorityLabel& p) { return p.Color; });
}

}  // namespace qel::cli
