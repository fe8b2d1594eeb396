/*
 * Splits off the subcommand word, then parses what the taxonomy commands share. A command calls
 * subcommand(), builds its flags with newTaxonomyFlags(), parses the remaining arguments, and only
 * then asks one() for a workspace, since one() reads the parsed workspace flag.
 */
#include "cli/subcommand.hpp"

#include "base/text.hpp"
#include "cli/wiring.hpp"

namespace qel::cli {

namespace {

std::string joinWords(std::span<const std::string_view> words) {
  return text::join(std::vector<std::string>(words.begin(), words.end()), ", ");
}

}  // namespace

Result<picked> subcommand(const Args& args, std::span<const std::string_view> words) {
  if (args.empty()) return fail(usageErr("expected a subcommand ({})", joinWords(words)));
  const std::string& first = args[0];
  if (first == "-h" || first == "--help" || first == "help") return fail(errHelp);
  for (auto w : words) {
    if (first == w) return picked{first, Args(args.begin() + 1, args.end())};
  }
  return fail(usageErr("unknown subcommand {} ({})", text::quote(first), joinWords(words)));
}

taxonomyFlags newTaxonomyFlags(std::string name, std::vector<positionalDecl> positional) {
  FlagSet fs = newFlags(std::move(name), std::move(positional));
  std::string& workspace = fs.text(workspaceFlag());
  bool& asJSON = fs.boolean({.name = "json"});
  // Both references were taken before fs is moved, so FlagSet must keep its values at the same
  // addresses across a move.
  return taxonomyFlags{std::move(fs), workspace, asJSON};
}

Result<std::vector<std::string>> taxonomyFlags::parse(const Args& args,
                                                      const std::vector<std::string_view>& names) {
  auto pos = QEL_TRY(parseArgs(fs, args));
  if (pos.size() == names.size()) {
    auto name = names.begin();
    for (auto& p : pos) {
      p = std::string(text::trimSpace(p));
      if (p.empty()) return fail(usageErr("{} must not be empty", *name));
      ++name;
    }
    return pos;
  }
  if (names.size() > 0) {
    return fail(usageErr("expected {}",
                         text::join(std::vector<std::string>(names.begin(), names.end()), " ")));
  }
  // Reached only when no names are expected and the counts differ, so pos holds at least one
  // element.
  return fail(usageErr("unexpected argument {}", text::quote(pos[0])));
}

Result<taxonomy::Workspace> one(const app& a, const taxonomyFlags& f) {
  auto c = QEL_TRY(client(a));
  auto ws = QEL_TRY(scope(c, f.workspace, Purpose::Change));
  // scope() with Purpose::Change either fails or returns one handle, so front() is valid.
  return std::move(ws.front());
}

}  // namespace qel::cli
