/*
 * Learns each command's flags and subcommands by running its handler with --help under an
 * observer, and splits usage texts into parts. describe runs a command once, then once more for
 * each subcommand word that run recorded. undocumentedFlags brings both sides together: it takes
 * the flags from describe and searches the command's usage text for each spelling with
 * mentionsFlag. flagDescription uses the same search on the items that parseUsage made.
 */
#include "cli/docs.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "base/io.hpp"
#include "base/text.hpp"
#include "cli/app.hpp"
#include "cli/args.hpp"
#include "cli/buildinfo.hpp"

namespace qel::cli {

namespace {

// Records what a handler's parser and subcommand picker were given.
class recorder final : public ArgsObserver {
 public:
  void flags(const FlagSet& fs) override {
    std::map<const FlagValue*, flagInfo> byHolder;
    for (const auto& [name, holder] : fs.names()) {
      // Names that share a holder are spellings of one flag, so grouping by the holder's address
      // turns workspace and w into a single flagInfo.
      auto& f = byHolder[holder.get()];
      f.names.push_back(name);
      f.takesValue = !isBool(*holder);
    }
    for (auto& [holder, f] : byHolder) {
      // Longest first puts the long name at names[0], which the sort below uses as its key; names
      // of equal length keep their order.
      std::stable_sort(f.names.begin(), f.names.end(),
                       [](const auto& x, const auto& y) { return x.size() > y.size(); });
      found.push_back(std::move(f));
    }
    // The map is ordered by address, which can differ between runs; sorting by name makes the
    // result repeatable.
    std::sort(found.begin(), found.end(),
              [](const auto& x, const auto& y) { return x.names[0] < y.names[0]; });
  }
  void subcommands(std::span<const std::string_view> w) override {
    words.assign(w.begin(), w.end());
  }

  std::vector<flagInfo> found;
  std::vector<std::string> words;
};

// Runs a handler that must stop at its help flag; nothing it writes goes anywhere.
Result<void> observe(const command& c, const Args& args, recorder& r) {
  Env env;
  env.Stdin = std::make_shared<io::StringReader>("");
  env.Stdout = std::make_shared<io::StringWriter>();
  env.Stderr = std::make_shared<io::StringWriter>();
  env.Getenv = [](std::string_view) { return std::string(); };
  env.GOOS = kGOOS;
  app a{std::move(env)};
  ArgsObserver* previous = observeArgs(&r);
  auto res = c.run(a, args);
  // Put back before the result is looked at, so that the failure return below does not leave the
  // observer pointing at r, which the caller soon destroys.
  observeArgs(previous);
  // Success counts as failure here: it means the handler went past its help flag. Only errHelp
  // passes.
  if (res || !is(res.error(), errHelp)) {
    return fail(
        errorf("qel {} {}: the handler did not stop at --help", c.name, text::join(args, " ")));
  }
  return {};
}

std::vector<std::string> lines(std::string_view s) {
  std::vector<std::string> out;
  for (auto& l : text::split(s, '\n')) out.emplace_back(l);
  // A text that ends in a line feed splits into one piece too many: "a\nb\n" gives a, b and an
  // empty string, and just that last one is dropped.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::size_t indentOf(std::string_view l) {
  std::size_t n = l.find_first_not_of(' ');
  return n == std::string_view::npos ? l.size() : n;
}

bool startsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

}  // namespace

Result<std::vector<commandInfo>> describe() {
  std::vector<commandInfo> out;
  for (const auto& c : commands()) {
    recorder r;
    QEL_CHECK(observe(c, {"--help"}, r));
    commandInfo info{c.name, c.summary, std::move(r.found), {}};
    // Each word gets a run of its own: for tag and the word add, the arguments are add --help and
    // the entry is named "tag add".
    for (const auto& word : r.words) {
      recorder sub;
      QEL_CHECK(observe(c, {word, "--help"}, sub));
      info.subcommands.push_back({c.name + " " + word, "", std::move(sub.found), {}});
    }
    out.push_back(std::move(info));
  }
  return out;
}

usageText parseUsage(std::string_view usage) {
  usageText u;
  auto ls = lines(usage);
  std::size_t i = 0;
  constexpr std::string_view kUsage = "Usage: ";
  if (i < ls.size() && startsWith(ls[i], kUsage)) {
    u.synopsis.push_back(ls[i].substr(kUsage.size()));
    // Further forms are indented by seven spaces, the length of "Usage: ", so the same substr
    // strips either prefix.
    for (++i; i < ls.size() && startsWith(ls[i], "       qel "); ++i) {
      u.synopsis.push_back(ls[i].substr(kUsage.size()));
    }
  }
  using Kind = usagePart::Kind;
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
      // A final colon makes a heading only if an indented, non-blank line follows; otherwise the
      // line is paragraph text.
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
    // Indentation tells a continuation from a new item: below an item at 2, a line at 24 joins its
    // description, while another line at 2 starts the next item.
    if (open && u.parts.back().kind == Kind::item && indent > itemIndent) {
      auto& desc = u.parts.back().desc;
      desc += desc.empty() ? body : " " + body;
      continue;
    }
    // Two spaces end the term, since single ones occur inside it: "-q, --query TEXT      full-text
    // search" splits after TEXT. Without such a gap the whole body is the term, and a continuation
    // line may still supply the description.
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

bool mentionsFlag(std::string_view text, std::string_view name) {
  std::string needle(name.size() == 1 ? 1 : 2, '-');
  needle.append(name);
  auto nameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    // A name character on either side means a longer flag: -s is not found inside --status, nor
    // --due inside --due-from.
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
      // The first item that names any spelling decides, even if its description is dropped; later
      // items are not tried.
      if (mentionsFlag(p.text, n)) return startsWith(p.desc, "or ") ? "" : p.desc;
    }
  }
  return "";
}

Result<std::vector<std::string>> undocumentedFlags() {
  std::vector<std::string> missing;
  auto all = QEL_TRY(describe());
  for (const auto& info : all) {
    // A subcommand's flags are searched for in this text too, the one of its parent command.
    const std::string& usage = lookup(info.name)->usage;
    auto check = [&](const commandInfo& c) {
      for (const auto& f : c.flags) {
        // Every spelling must appear by itself: a text that shows only --workspace still puts "ls
        // -w" on the list.
        for (const auto& n : f.names) {
          if (!mentionsFlag(usage, n)) {
            missing.push_back(fmt::format("{} {}{}", c.name, n.size() == 1 ? "-" : "--", n));
          }
        }
      }
    };
    check(info);
    for (const auto& s : info.subcommands) check(s);
  }
  return missing;
}

}  // namespace qel::cli
