#pragma once
// The frame of the taxonomy commands (tag, category, priority): the subcommand word, the
// shared flags, the workspace of a change, and the printing of lists and changes.

#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "base/text.hpp"
#include "cli/app.hpp"
#include "cli/args.hpp"
#include "cli/wiring.hpp"
#include "cli/print.hpp"
#include "cli/resolve.hpp"
#include "taxonomy/taxonomy.hpp"

namespace qel::cli {

// The chosen subcommand word and the arguments after it.
struct picked {
  std::string word;
  Args rest;
};
Result<picked> subcommand(const Args& args, std::span<const std::string_view> words);

struct taxonomyFlags {
  FlagSet fs;
  std::string& workspace;  // -w, --workspace
  bool& asJSON;            // --json

  // The positional arguments, trimmed; their number must match the names, none may be blank.
  Result<std::vector<std::string>> parse(const Args& args,
                                         const std::vector<std::string_view>& names);
};
// The shared flags of "tag add" and the like; positional tells completion what the
// subcommand's arguments name.
taxonomyFlags newTaxonomyFlags(std::string name, std::vector<positionalDecl> positional = {});

// The one workspace of a change: the -w workspace, else the inbox or the only one.
Result<taxonomy::Workspace> one(const app& a, const taxonomyFlags& f);

// The one workspace of a change with the records a change finds its target among (its tags,
// its category tree), as they are now.
template <class T>
struct workspaceRecords {
  taxonomy::Workspace ws;
  std::vector<T> list;
};
template <class T>
Result<workspaceRecords<T>> oneWith(const app& a, const taxonomyFlags& f,
                                    Result<std::vector<T>> (taxonomy::Workspace::*fetch)() const) {
  auto ws = QEL_TRY(one(a, f));
  auto list = QEL_TRY((ws.*fetch)());
  return workspaceRecords<T>{std::move(ws), std::move(list)};
}

// Lists the records of one or every workspace, each line made visible, and on a terminal in
// the record's own colour when colour gives one (taxonomy::Tag, PriorityLabel). Everything is
// fetched before anything is printed, so a failing workspace leaves standard output empty.
template <class T>
Result<void> list(const app& a, const taxonomyFlags& f,
                  const std::function<Result<std::vector<T>>(const taxonomy::Workspace&)>& fetch,
                  const std::function<std::string(const T&)>& line, std::string_view empty,
                  const std::function<std::optional<std::string>(const T&)>& colour = {}) {
  auto c = QEL_TRY(client(a));
  auto spaces = QEL_TRY(scope(c, f.workspace, Purpose::Listing));
  const bool headings = f.workspace.empty();
  const std::string indent = headings ? "  " : "";
  std::vector<T> all;
  std::string out;
  for (const auto& ws : spaces) {
    auto records = QEL_TRY(fetch(ws));
    if (headings) out += text::visible(ws.Slug) + ":\n";
    if (records.empty()) out += indent + std::string(empty) + "\n";
    for (const auto& r : records) {
      std::string hex = colour ? colour(r).value_or("") : "";
      out += indent +
             term::painted(a.screen.out, term::serviceColour(a.screen.out, hex),
                           text::visible(line(r))) +
             "\n";
    }
    std::move(records.begin(), records.end(), std::back_inserter(all));
  }
  if (f.asJSON) {
    json::Writer w;
    w.beginArray();
    for (const auto& r : all) writeJSON(w, r);
    w.endArray();
    return marshalJSON(a, w);
  }
  a.out(out);
  return {};
}

// Prints the result of a change: the record as JSON, or one line of text made visible.
template <class T, class... A>
Result<void> changed(const app& a, const taxonomyFlags& f, const T& value,
                     fmt::format_string<A...> message, A&&... args) {
  if (f.asJSON) {
    json::Writer w;
    writeJSON(w, value);
    return marshalJSON(a, w);
  }
  a.out(text::visible(fmt::format(message, std::forward<A>(args)...)) + "\n");
  return {};
}

}  // namespace qel::cli
