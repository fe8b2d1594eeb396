#pragma once
// What the program accepts, read from the command table and the flags each command declares:
// each command's flags with their aliases, its subcommands, and the parts of its usage text.
// The man page and the shell completions are built from this, so neither can drift from the
// program.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "cli/args.hpp"
#include "cli/buildinfo.hpp"

namespace qel::cli {

struct command;

struct flagInfo {
  std::vector<std::string> names;  // the long name first, then its one-letter alias
  bool takesValue = false;
  std::string placeholder;                   // the value's word in the usage text
  std::vector<std::string_view> fixed;       // the values completion offers
  serviceValues live = serviceValues::none;  // and those it fetches
};

struct commandInfo {
  std::string name;                      // "ls", or "tag add" for a subcommand
  std::string summary;                   // empty for a subcommand
  std::vector<flagInfo> flags;           // by long name
  std::vector<commandInfo> subcommands;  // in the order the picker offers them
  std::vector<positionalDecl> positional;
};

// One row of the table (with its subcommands) as its flag declarations give it. A
// declaration the rest cannot use is an error: a value flag without a placeholder, an alias
// longer than one letter, a name declared twice.
Result<commandInfo> describe(const command& c);

// Every command of the table in table order.
Result<std::vector<commandInfo>> describe();

// One part of a usage text after its synopsis.
struct usagePart {
  enum class Kind { paragraph, heading, item };
  Kind kind;
  std::string text;  // a paragraph's lines joined by spaces; a heading without its colon;
                     // an item's term ("-w, --workspace SLUG")
  std::string desc;  // an item's description, continuation lines joined by spaces
};

struct usageText {
  std::vector<std::string> synopsis;  // "qel ls [--today|...] [flags]", one per form
  std::vector<usagePart> parts;
};

// Splits a usage text: "Usage: " lines and their continuations, then paragraphs, "Name:"
// headings over indented items, and items ("  TERM  description" with deeper-indented
// continuation lines).
usageText parseUsage(std::string_view usage);

// The description of the item whose term names this flag ("--name" or "-n"), else empty.
std::string flagDescription(const usageText& u, const flagInfo& f);

// Whether the text names the flag as "--name" or "-n" (not as part of a longer name).
bool mentionsFlag(std::string_view text, std::string_view name);

// The man page qel(1) in roff, from the command table and its usage texts as the system goos
// names shows them. Man pages are made for Unix systems only: its FILES section is theirs.
std::string manPage(std::string_view goos = kGOOS);

// The flags of the table that a command's usage text does not mention, as "CMD --name", and
// the value flags it does not show with their placeholder, as "CMD --name PLACEHOLDER"; the
// man page generator refuses to write a page while any are missing.
Result<std::vector<std::string>> undocumentedFlags(const command& c);
Result<std::vector<std::string>> undocumentedFlags();

}  // namespace qel::cli
