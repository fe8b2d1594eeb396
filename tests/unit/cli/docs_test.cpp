// What the man page and the completions learn from the command table, the page itself, and
// the completion candidates that need no service.

#include "cli/describe/docs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/app.hpp"
#include "cli/describe/complete.hpp"
#include "unit/cli/cli_support.hpp"

namespace qel::cli {
namespace {

// Looks through the commands and their subcommands in one pass; subcommands carry the parent's
// name, so both "tag" and "tag add" can be asked for. An unknown name records a failure and yields
// an empty static entry, which keeps the reference valid while the test runs on. Otherwise the
// reference points into the vector, which must outlive it.
const commandInfo& info(const std::vector<commandInfo>& all, std::string_view name) {
  for (const auto& c : all) {
    if (c.name == name) return c;
    for (const auto& s : c.subcommands) {
      if (s.name == name) return s;
    }
  }
  ADD_FAILURE() << "no command " << name;
  static const commandInfo none;
  return none;
}

// Any spelling finds the flag, so "w" and "workspace" lead to the same entry. A null result means
// the command has no such flag, which some tests expect; the pointer is into the command's own
// list.
const flagInfo* flag(const commandInfo& c, std::string_view name) {
  for (const auto& f : c.flags) {
    if (std::find(f.names.begin(), f.names.end(), name) != f.names.end()) return &f;
  }
  return nullptr;
}

TEST(Describe, LearnsFlagsAliasesAndSubcommandsFromTheHandlers) {
  auto all = describe();
  ASSERT_TRUE(all) << all.error()->message();
  ASSERT_EQ(all->size(), commands().size());
  // The descriptions must keep the order of the command table. The size check above stops the test
  // first if the two lists differ in length, so the index stays in range for both.
  for (std::size_t i = 0; i < all->size(); ++i) EXPECT_EQ((*all)[i].name, commands()[i].name);

  const auto& ls = info(*all, "ls");
  ASSERT_NE(flag(ls, "w"), nullptr);
  // The long name comes first and the one-letter alias after it, whichever of the two was asked
  // for.
  EXPECT_EQ(flag(ls, "w")->names, (std::vector<std::string>{"workspace", "w"}));
  EXPECT_TRUE(flag(ls, "status")->takesValue);
  EXPECT_FALSE(flag(ls, "trash")->takesValue);
  EXPECT_EQ(flag(ls, "color"), nullptr);

  const auto& tag = info(*all, "tag");
  std::vector<std::string> subs;
  for (const auto& s : tag.subcommands) subs.push_back(s.name);
  EXPECT_EQ(subs,
            (std::vector<std::string>{"tag ls", "tag add", "tag rename", "tag rm", "tag merge"}));
  // Flags belong to the subcommand and not to the whole of "tag": the same handler declares color
  // for "tag add" and leaves it out for "tag ls".
  EXPECT_NE(flag(info(*all, "tag add"), "color"), nullptr);
  EXPECT_EQ(flag(info(*all, "tag ls"), "color"), nullptr);
  EXPECT_NE(flag(info(*all, "priority ls"), "workspace"), nullptr);
}

// The usage text of each command is where its flags are documented; the page is built from it.
TEST(ManPage, EveryCommandAndFlagIsOnThePageUnderItsCommand) {
  // Two results in one: the outer one says whether the table could be described at all, the inner
  // list names the gaps and must be empty.
  auto missing = undocumentedFlags();
  ASSERT_TRUE(missing) << missing.error()->message();
  EXPECT_EQ(*missing, std::vector<std::string>{});

  const std::string page = manPage();
  auto all = describe();
  ASSERT_TRUE(all);
  for (const auto& c : *all) {
    // The line feed belongs to the search text, so a command whose name merely begins another's
    // does not match the longer heading.
    const std::string heading = ".SS " + c.name + "\n";
    auto start = page.find(heading);
    ASSERT_NE(start, std::string::npos) << c.name;
    // A section runs to the next line that starts with ".S", be it .SS or .SH. If none follows,
    // end is npos, and the length computed from it still exceeds what is left, so substr takes the
    // rest of the page.
    auto end = page.find("\n.S", start + heading.size());
    const std::string section = page.substr(start, end - start);
    auto check = [&](const commandInfo& ci) {
      for (const auto& f : ci.flags) {
        for (const auto& n : f.names) {
          // Hyphens are written as \- on the page, those within a name too: w is looked for as
          // \-w, and create-tags as \-\-create\-tags.
          std::string shown = n.size() == 1 ? "\\-" : "\\-\\-";
          for (char ch : n) shown += ch == '-' ? std::string("\\-") : std::string(1, ch);
          EXPECT_NE(section.find(shown), std::string::npos) << ci.name << " " << n;
        }
      }
    };
    check(c);
    // The flags of a subcommand are looked for in the section of its parent, the one the heading
    // search found.
    for (const auto& s : c.subcommands) check(s);
  }
  for (auto section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS",
                       ".SH ENVIRONMENT", ".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES"}) {
    EXPECT_NE(page.find(std::string(section) + "\n"), std::string::npos) << section;
  }
  EXPECT_NE(page.find(".TP\n\\fBQEL_TOKEN\\fR\n"), std::string::npos);
  EXPECT_NE(page.find(".TP\n\\fB3\\fR\nauthentication error\n"), std::string::npos);
}

// Usage texts hold lines like "qel tag ls" and JSON; none may become a roff request.
TEST(ManPage, OnlyRequestsBeginWithAPeriod) {
  const std::string page = manPage();
  const std::string requests[] = {".TH ", ".SH ", ".SS ", ".PP", ".TP",  ".nf",   ".fi",
                                  ".nh",  ".br",  ".B ",  ".I ", ".RI ", ".\\\" "};
  for (auto& line : text::split(page, '\n')) {
    // roff reads a line as a request when it begins with a period or an apostrophe, so both are
    // examined.
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    bool known = false;
    // rfind from position 0 can match at the start of the line and nowhere else, which makes it a
    // prefix test. The entries that end in a space demand an argument after the request.
    for (const auto& r : requests) known |= line.rfind(r, 0) == 0;
    EXPECT_TRUE(known) << line;
  }
}

TEST(ParseUsage, SplitsSynopsisParagraphsHeadingsAndItems) {
  auto u = parseUsage(
      "Usage: qel x [flags] A\n"
      "       qel x -\n"
      "\n"
      "First line\n"
      "second line.\n"
      "\n"
      "Flags:\n"
      "  -w, --workspace SLUG  the workspace\n"
      "                        and more\n"
      "  --bare\n"
      "Output:\n"
      "  --json   as JSON\n"
      "Trailing: not a heading\n");
  EXPECT_EQ(u.synopsis, (std::vector<std::string>{"qel x [flags] A", "qel x -"}));
  using K = usagePart::Kind;
  // In order: the joined paragraph, the heading Flags, the items -w and --bare, the heading
  // Output, the item --json and the last line as a paragraph. Blank lines and the synopsis produce
  // no part.
  ASSERT_EQ(u.parts.size(), 7u);
  EXPECT_EQ(u.parts[0].kind, K::paragraph);
  EXPECT_EQ(u.parts[0].text, "First line second line.");
  EXPECT_EQ(u.parts[1].kind, K::heading);
  EXPECT_EQ(u.parts[1].text, "Flags");
  EXPECT_EQ(u.parts[2].kind, K::item);
  // Single spaces stay inside the label, so the placeholder SLUG belongs to it; the wider gap
  // after it starts the description. The indented line that follows is joined to the description
  // with one space.
  EXPECT_EQ(u.parts[2].text, "-w, --workspace SLUG");
  EXPECT_EQ(u.parts[2].desc, "the workspace and more");
  EXPECT_EQ(u.parts[3].text, "--bare");
  EXPECT_EQ(u.parts[3].desc, "");
  EXPECT_EQ(u.parts[4].text, "Output");
  EXPECT_EQ(u.parts[5].desc, "as JSON");
  // Text after the colon keeps "Trailing: not a heading" from being a heading, and without
  // indentation it is no item either.
  EXPECT_EQ(u.parts[6].kind, K::paragraph);
}

TEST(MentionsFlag, MatchesWholeNamesOnly) {
  EXPECT_TRUE(mentionsFlag("  --due DATE", "due"));
  // A hyphen continues a name, so the longer flag does not count as documentation for the shorter
  // one.
  EXPECT_FALSE(mentionsFlag("  --due-from DATE", "due"));
  EXPECT_TRUE(mentionsFlag("  --due-from DATE", "due-from"));
  EXPECT_TRUE(mentionsFlag("[-w SLUG]", "w"));
  EXPECT_FALSE(mentionsFlag("--workspace", "w"));
  EXPECT_FALSE(mentionsFlag("non-word", "word"));
}

// A declaration the man page or completion could not use is refused, naming the flag; so is
// a usage text that leaves out a flag or shows a value flag without its placeholder.
TEST(Describe, RefusesDeclarationsTheDocumentationCannotUse) {
  using accepts = FlagSet (*)(std::string_view);
  // The lambdas below capture nothing and so convert to this plain function pointer, which is what
  // a table row stores.
  struct Case {
    accepts flags;
    std::string want;
  };
  const Case cases[] = {
      {[](std::string_view) {
         FlagSet fs = newFlags("x");
         fs.text({.name = "due"});
         return fs;
       },
       "x --due: a flag that takes a value needs a placeholder"},
      {[](std::string_view) {
         FlagSet fs = newFlags("x");
         fs.boolean({.name = "json", .placeholder = "BOOL"});
         return fs;
       },
       "x --json: a switch takes no placeholder"},
      {[](std::string_view) {
         FlagSet fs = newFlags("x");
         fs.text({.name = "workspace", .alias = "ws", .placeholder = "SLUG"});
         return fs;
       },
       "x --workspace: the alias \"ws\" is not one letter"},
      {[](std::string_view) {
         FlagSet fs = newFlags("x");
         fs.boolean({.name = "json"});
         fs.text({.name = "jq", .alias = "j", .placeholder = "EXPR"});
         fs.boolean({.name = "jump", .alias = "j"});
         return fs;
       },
       "x: j is declared twice"},
  };
  for (const auto& c : cases) {
    // The row has no subcommand words, so the messages name the command as plain "x".
    command row{"x", "", "Usage: qel x\n", nullptr, c.flags, {}};
    auto r = describe(row);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error()->message(), c.want);
  }

  constexpr std::string_view words[] = {"ls", "add"};
  // The flags function is asked once per word and answers differently: ls gets json and sort, add
  // gets json, color and size. The usage text shows color with its placeholder and json, and
  // nothing of sort or size.
  command row{"x",
              "",
              "Usage: qel x <ls|add>\n\n  --color #rrggbb  add: the colour\n  --json\n",
              nullptr,
              [](std::string_view word) {
                FlagSet fs = newFlags("x " + std::string(word));
                fs.boolean({.name = "json"});
                if (word == "add") fs.text({.name = "color", .placeholder = "#rrggbb"});
                if (word == "add") fs.text({.name = "size", .alias = "s", .placeholder = "N"});
                if (word == "ls") fs.text({.name = "sort", .placeholder = "KEY"});
                return fs;
              },
              words};
  auto missing = undocumentedFlags(row);
  ASSERT_TRUE(missing) << missing.error()->message();
  // Each missing spelling is reported, then the long name with its placeholder: size gives
  // "--size", "-s" and "--size N". The gaps of ls come before those of add, as in the word list.
  // The one --json line serves both words.
  EXPECT_EQ(*missing, (std::vector<std::string>{"x ls --sort", "x ls --sort KEY", "x add --size",
                                                "x add -s", "x add --size N"}));
  row.usage =
      "Usage: qel x <ls|add>\n\n  --sort KEY  ls\n  --color COLOUR\n  -s N, --size\n  --json\n";
  missing = undocumentedFlags(row);
  ASSERT_TRUE(missing);
  // Showing the placeholder after one spelling is enough, so "-s N, --size" covers size. Color is
  // named but followed by COLOUR instead of #rrggbb, which leaves just the placeholder form as a
  // gap.
  EXPECT_EQ(*missing, (std::vector<std::string>{"x add --color #rrggbb"}));
}

// Every call also checks that completion exits with 0 and writes nothing to standard error, so the
// tests built on it cover silence too. The text is returned raw, with tabs and descriptions.
std::string complete(const std::vector<std::string>& words) {
  testing::Harness h;
  EXPECT_EQ(Complete(words, h.env()), 0);
  EXPECT_EQ(h.err->str(), "");
  return h.out->str();
}

// Keeps what stands before the tab on each line and puts a space after it: "ls\t..." becomes "ls
// ". A line without a tab is kept whole, since find then gives npos. No candidates give an empty
// string.
std::string values(const std::vector<std::string>& words) {
  std::string out;
  for (auto& line : text::split(complete(words), '\n')) {
    if (line.empty()) continue;
    out += line.substr(0, line.find('\t')) + " ";
  }
  return out;
}

TEST(Complete, OffersCommandsFlagsAndFixedValues) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  // The last word is the one being completed, and an empty one asks for all that fits there. A
  // switch such as --json does not consume the word after it, so --priority still gets its values.
  // With --status=in the candidate repeats the flag, because the whole word is replaced. After
  // "--" no flags are offered.
  const Case cases[] = {
      {{"l"}, "login ls "},
      {{"help", "re"}, "reopen restore "},
      {{"help", "ls", ""}, ""},
      {{"--v"}, "--version "},
      {{"ls", "--st"}, "--status "},
      {{"ls", "-"}, ""},  // checked below: every flag
      {{"ls", "--status", ""}, "open in_progress waiting done cancelled "},
      {{"ls", "-s", "w"}, "waiting "},
      {{"ls", "--status=in"}, "--status=in_progress "},
      {{"ls", "--view", "t"}, "today trash "},
      {{"ls", "--json", "--priority", ""}, "0 1 2 3 "},
      {{"edit", "12", "--priority", ""}, "0 1 2 3 none "},
      {{"edit", "12", "--assign", ""}, "me none "},
      {{"edit", "12", "--title", ""}, ""},
      {{"edit", "--cr"}, "--create-tags "},
      {{"tag", ""}, "ls add rename rm merge "},
      {{"tag", "add", "x", "--c"}, "--color "},
      {{"tag", "bogus", "--"}, ""},
      {{"priority", ""}, "ls "},
      {{"category", "r"}, "rename rm "},
      {{"-v", "--j"}, "--json "},
      {{"bogus", ""}, ""},
      {{"LS", "--"}, ""},
      {{"ls", "--", "--st"}, ""},
      {{"version", "--json", ""}, ""},
  };
  for (const auto& c : cases) {
    if (c.words == std::vector<std::string>{"ls", "-"}) continue;
    EXPECT_EQ(values(c.words), c.want) << text::join(c.words, " ");
  }

  std::string all = values({""});
  for (const auto& c : commands()) EXPECT_NE(all.find(c.name + " "), std::string::npos);
  EXPECT_NE(all.find("help "), std::string::npos);
  EXPECT_EQ(all.find("__complete"), std::string::npos);

  std::string flags = values({"ls", "-"});
  for (auto f : {"--workspace ", "-w ", "--status ", "-s ", "--tag ", "-t ", "--query ", "-q ",
                 "--json ", "--trash ", "--help "}) {
    // The spaces on both sides make the match cover a whole candidate, not the end or the start of
    // a longer one.
    EXPECT_NE(flags.find(std::string(" ") + f), std::string::npos) << f;
  }
}

TEST(Complete, DescribesCommandsAndFlagsFromTheUsageTexts) {
  std::string out = complete({"ls", "--stat"});
  EXPECT_EQ(out,
            "--status\tonly these statuses (repeatable or comma-separated: open, in_progress, "
            "waiting, done, cancelled)\n");
  EXPECT_EQ(complete({"mv"}), "mv\tmove tasks under a parent or to another workspace\n");
  // Here the candidate is the bare word "merge", although describe() names the subcommand "tag
  // merge": the shell already has "tag" on the line.
  EXPECT_EQ(complete({"tag", "me"}),
            "merge\tretags FROM's tasks with INTO, deletes FROM (admins)\n");
}

// Without a configuration the live values are left out silently; fixed ones stay.
TEST(Complete, LiveValuesWithoutALoginAreLeftOutSilently) {
  // The harness has no configuration, so workspaces, tasks and categories cannot be fetched. The
  // value "none" needs no service and remains where the flag accepts it. The helper's checks of
  // exit code and standard error pin down the silence.
  EXPECT_EQ(values({"ls", "-w", ""}), "");
  EXPECT_EQ(values({"show", ""}), "");
  EXPECT_EQ(values({"edit", "1", "--category", ""}), "none ");
  EXPECT_EQ(values({"mv", "1", "--parent", "n"}), "none ");
}

// The hidden entry point is no command: Run, the usage and the help do not know it.
TEST(Complete, IsNotACommand) {
  testing::Harness h;
  EXPECT_EQ(h.run({"__complete", "ls"}), 2);
  // Compares the beginning alone, so whatever follows the first line is left open.
  EXPECT_EQ(h.err->str().rfind("qel: unknown command \"__complete\"\n", 0), 0u);
  h.run({"help"});
  EXPECT_EQ(h.out->str().find("complete"), std::string::npos);
  EXPECT_EQ(lookup("__complete"), nullptr);
}

}  // namespace
}  // namespace qel::cli
