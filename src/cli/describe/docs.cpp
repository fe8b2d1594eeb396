/*
 * Describes the commands from their declared flags and reads their usage texts, so that completion
 * and documentation share one source. describe() collects names, values and positions and fails on
 * an inconsistent declaration. parseUsage splits a usage text into synopsis, headings, paragraphs
 * and items by indentation and spacing alone, and flagDescription looks a flag up in those parts.
 * undocumentedFlags compares both sides and lists what the usage leaves out.
 */
#include "cli/describe/docs.hpp"

#include <algorithm>
#include <set>

#include "base/text.hpp"
#include "cli/app.hpp"
#include "cli/args.hpp"

namespace qel::cli {

namespace {

// A flag's names, kind and values as the documentation and completion read them.
Result<flagInfo> info(const std::string& command, const FlagSet::declaredFlag& d) {
  const flagDecl& decl = d.decl;
  flagInfo f;
  f.names.emplace_back(decl.name);
  if (!decl.alias.empty()) {
    if (decl.alias.size() != 1) {
      return fail(errorf("{} --{}: the alias {} is not one letter", command, decl.name,
                         text::quote(decl.alias)));
    }
    f.names.emplace_back(decl.alias);
  }
  // The kind follows from the type of the variable behind the flag, not from the declaration.
  f.takesValue = !isBool(*d.holder);
  // The two are equal in exactly the wrong cases: a value without a placeholder, or a switch with
  // one.
  if (f.takesValue == decl.placeholder.empty()) {
    return fail(errorf("{} --{}: {}", command, decl.name,
                       f.takesValue ? "a flag that takes a value needs a placeholder"
                                    : "a switch takes no placeholder"));
  }
  f.placeholder = decl.placeholder;
  f.fixed = decl.fixed;
  f.live = decl.live;
  return f;
}

Result<commandInfo> info(std::string name, std::string summary, const FlagSet& fs) {
  commandInfo c{std::move(name), std::move(summary), {}, {}, fs.positional()};
  std::set<std::string> seen;
  for (const auto& d : fs.declared()) {
    auto f = QEL_TRY(info(c.name, d));
    for (const auto& n : f.names) {
      // Long names and aliases share one set, so an alias used by two flags is caught as well.
      if (!seen.insert(n).second) return fail(errorf("{}: {} is declared twice", c.name, n));
    }
    c.flags.push_back(std::move(f));
  }
  // Sorted by long name, so the order of declaration does not show.
  std::sort(c.flags.begin(), c.flags.end(),
            [](const auto& x, const auto& y) { return x.names[0] < y.names[0]; });
  return c;
}

std::vector<std::string> lines(std::string_view s) {
  std::vector<std::string> out;
  for (auto& l : text::split(s, '\n')) out.emplace_back(l);
  // A text ending in a line break splits into one extra empty line, which is dropped.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::size_t indentOf(std::string_view l) {
  std::size_t n = l.find_first_not_of(' ');
  // A line of spaces alone counts as indented by its full length.
  return n == std::string_view::npos ? l.size() : n;
}

}  // namespace

Result<commandInfo> describe(const command& c) {
  if (c.subcommands.empty()) return info(c.name, c.summary, c.accepts(""));
  // A command with subcommands has no flags or positions of its own here; they are held by the
  // entries in subcommands.
  commandInfo out{c.name, c.summary, {}, {}, {}};
  for (auto word : c.subcommands) {
    out.subcommands.push_back(QEL_TRY(info(c.name + " " + std::string(word), "", c.accepts(word))));
  }
  return out;
}

Result<std::vector<commandInfo>> describe() {
  std::vector<commandInfo> out;
  for (const auto& c : commands()) out.push_back(QEL_TRY(describe(c)));
  return out;
}

usageText parseUsage(std::string_view usage) {
  usageText u;
  auto ls = lines(usage);
  std::size_t i = 0;
  constexpr std::string_view kUsage = "Usage: ";
  if (i < ls.size() && ls[i].starts_with(kUsage)) {
    u.synopsis.push_back(ls[i].substr(kUsage.size()));
    // Further synopsis lines are indented by seven spaces, the length of "Usage: ", so the same
    // cut fits both.
    for (++i; i < ls.size() && ls[i].starts_with("       qel "); ++i) {
      u.synopsis.push_back(ls[i].substr(kUsage.size()));
    }
  }
  using Kind = usagePart::Kind;
  // While this is true, parts is not empty, which the uses of back() below rely on. A blank line
  // or a heading clears it.
  bool open = false;  // the last part takes the next line
  std::size_t itemIndent = 0;
  for (; i < ls.size(); ++i) {
    const std::string& l = ls[i];
    if (text::trimSpace(l).empty()) {
      open = false;
      continue;
    }
    const std::size_t indent = indentOf(l);
    const std::string body(text::trimSpace(l));
    if (indent == 0) {
      // A line ending in a colon is a heading only if an indented line follows directly; otherwise
      // it is ordinary paragraph text.
      if (body.back() == ':' && i + 1 < ls.size() && indentOf(ls[i + 1]) > 0 &&
          !text::trimSpace(ls[i + 1]).empty()) {
        u.parts.push_back({Kind::heading, body.substr(0, body.size() - 1), ""});
        open = false;
      } else if (open && u.parts.back().kind == Kind::paragraph) {
        u.parts.back().text += " " + body;
      } else {
        u.parts.push_back({Kind::paragraph, body, ""});
        open = true;
      }
      continue;
    }
    // Only a line indented deeper than the item's first line continues it; one at the same depth
    // starts a new item.
    if (open && u.parts.back().kind == Kind::item && indent > itemIndent) {
      auto& desc = u.parts.back().desc;
      desc += desc.empty() ? body : " " + body;
      continue;
    }
    // Without a double space gap is npos, so the whole line becomes the term and the description
    // starts empty, to be filled by deeper lines.
    std::size_t gap = body.find("  ");
    std::string term = body.substr(0, gap);
    std::string desc =
        gap == std::string::npos ? "" : std::string(text::trimSpace(body.substr(gap)));
    u.parts.push_back({Kind::item, std::move(term), std::move(desc)});
    itemIndent = indent;
    open = true;
  }
  return u;
}

// Finds the flag as a whole word. "--tag" is not found in "--tags", nor "-w" in "--workspace",
// where the character before the match is itself a dash.
bool mentionsFlag(std::string_view text, std::string_view name) {
  std::string needle(name.size() == 1 ? 1 : 2, '-');
  needle.append(name);
  auto nameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    const bool before = at > 0 && (nameChar(text[at - 1]));
    const std::size_t end = at + needle.size();
    const bool after = end < text.size() && nameChar(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

std::string flagDescription(const usageText& u, const flagInfo& f) {
  // "--today, --inbox  or --view NAME": the description names another spelling, not the flag.
  for (const auto& p : u.parts) {
    if (p.kind != usagePart::Kind::item) continue;
    for (const auto& n : f.names) {
      // The first item that mentions any of the names decides, even when its description is empty.
      if (mentionsFlag(p.text, n)) return p.desc.starts_with("or ") ? "" : p.desc;
    }
  }
  return "";
}

Result<std::vector<std::string>> undocumentedFlags(const command& c) {
  std::vector<std::string> missing;
  auto check = [&](const commandInfo& info) {
    for (const auto& f : info.flags) {
      // A switch has no placeholder to show, so it starts as shown. For other flags one spelling
      // followed by the placeholder is enough, whereas each name must be mentioned.
      bool shown = !f.takesValue;
      for (const auto& n : f.names) {
        const std::string spelled = (n.size() == 1 ? "-" : "--") + n;
        if (!mentionsFlag(c.usage, n)) missing.push_back(info.name + " " + spelled);
        shown = shown || c.usage.find(spelled + " " + f.placeholder) != std::string::npos;
      }
      if (!shown)
        missing.push_back(fmt::format("{} --{} {}", info.name, f.names[0], f.placeholder));
    }
  };
  auto info = QEL_TRY(describe(c));
  // Finds nothing for a command with subcommands, whose own flag list is empty; the loop below
  // covers those.
  check(info);
  for (const auto& s : info.subcommands) check(s);
  return missing;
}

Result<std::vector<std::string>> undocumentedFlags() {
  std::vector<std::string> missing;
  for (const auto& c : commands()) {
    // A faulty declaration in one command ends the whole check with its error instead of a partial
    // list.
    auto more = QEL_TRY(undocumentedFlags(c));
    missing.insert(missing.end(), more.begin(), more.end());
  }
  return missing;
}

}  // namespace qel::cli
