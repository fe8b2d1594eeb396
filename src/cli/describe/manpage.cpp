// qel(1): the command table and its usage texts rendered as a man page.

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "cli/app.hpp"
#include "cli/buildinfo.hpp"
#include "cli/describe/docs.hpp"

namespace qel::cli {

namespace {

bool optionBoundary(char c) {
  return c == ' ' || c == '[' || c == '(' || c == '|' || c == ',' || c == '"' || c == '=';
}

// Text for a roff line: backslashes escaped, the dashes of options as \- (so that they
// copy as ASCII), other characters than ASCII as \[uXXXX].
std::string roff(std::string_view s) {
  std::string out;
  bool option = false;
  char prev = ' ';
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      char32_t cp = text::decode(s, i);
      if (cp == text::kInvalid) cp = 0xFFFD;
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(cp));
      option = false;
      prev = 'x';
      continue;
    }
    if (c == '-' && (option || optionBoundary(prev))) {
      option = true;
      out += "\\-";
    } else {
      if (optionBoundary(c)) option = false;
      out += c == '\\' ? std::string("\\e") : std::string(1, c);
    }
    prev = c;
    ++i;
  }
  return out;
}

// One input line of text; a leading period or apostrophe would read as a request.
std::string textLine(std::string_view s) {
  std::string r = roff(s);
  if (!r.empty() && (r[0] == '.' || r[0] == '\'')) r.insert(0, "\\&");
  return r + "\n";
}

std::string bold(std::string_view s) {
  return "\\fB" + roff(s) + "\\fR";
}

std::string renderParts(const std::vector<usagePart>& parts) {
  std::string out;
  using Kind = usagePart::Kind;
  for (const auto& p : parts) {
    switch (p.kind) {
      case Kind::paragraph:
        out += ".PP\n" + textLine(p.text);
        break;
      case Kind::heading:
        out += ".PP\n" + textLine(p.text + ":");
        break;
      case Kind::item:
        out += ".TP\n" + bold(p.text) + "\n";
        // An item without a description still needs a body line.
        out += p.desc.empty() ? std::string("\\&\n") : textLine(p.desc);
        break;
    }
  }
  return out;
}

// The lines between two headings of the overall usage, without their indentation.
std::vector<std::string> section(std::string_view from, std::string_view to) {
  const std::string u = usage();
  std::vector<std::string> out;
  auto start = u.find(from);
  if (start == std::string::npos) return out;
  start += from.size();
  auto end = to.empty() ? u.size() : u.find(to, start);
  for (auto& l : text::split(std::string_view(u).substr(start, end - start), '\n')) {
    auto t = text::trimSpace(l);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// "NAME  description": the name, then the rest after its run of spaces.
std::pair<std::string, std::string> nameAndText(std::string_view line) {
  auto gap = line.find(' ');
  if (gap == std::string_view::npos) return {std::string(line), ""};
  return {std::string(line.substr(0, gap)), std::string(text::trimSpace(line.substr(gap)))};
}

constexpr std::string_view kExamples[][2] = {
    {"qel login", "Paste a personal access token; it is checked, then stored."},
    {"qel ls", "Today's tasks over all your workspaces."},
    {"qel ls --upcoming -w home", "The upcoming tasks of the workspace home."},
    {"qel add \"Call the plumber tomorrow #home !p1\"", "Quick-add a task."},
    {"qel edit 12 --due 2027-01-31 --tag +urgent", "Change a task's due date and add a tag."},
    {"qel done 12 13", "Mark two tasks as done."},
    {"qel ls --json", "Today's tasks as JSON, for scripts."},
};

}  // namespace

namespace {

// What qel is and does, its commands and the syntax of its flags.
std::string description(std::string_view goos) {
  std::string out;
  out += ".SH DESCRIPTION\n";
  out += textLine(fmt::format(
      "qel is a command-line client for the task-management service at {}. It runs one "
      "command per call: it logs in with a personal access token, lists tasks through the "
      "service's views, shows, adds, edits, completes, trashes, restores and moves tasks, and "
      "manages a workspace's tags, categories and priority labels.",
      kServiceDomain));
  for (const auto& l : section("Commands:\n", "\nEnvironment:")) {
    if (lookup(nameAndText(l).first, goos) == nullptr) out += ".PP\n" + textLine(l);
  }
  out += ".PP\n" + textLine(
                       "Flags take one or two dashes, and a value either after \"=\" or as "
                       "the next argument; flags may come before, between and after the "
                       "arguments, and \"--\" ends them.");
  out += ".PP\nThe commands:\n";
  for (const auto& c : commands(goos)) out += ".TP\n" + bold(c.name) + "\n" + textLine(c.summary);
  return out;
}

// A section per command: its synopsis and its usage text.
std::string commandSections(std::string_view goos) {
  std::string out;
  out += ".SH COMMANDS\n";
  for (const auto& c : commands(goos)) {
    out += ".SS " + roff(c.name) + "\n";
    auto u = parseUsage(c.usage);
    out += ".nf\n";
    for (const auto& s : u.synopsis) out += textLine(s);
    out += ".fi\n";
    out += renderParts(u.parts);
  }
  return out;
}

// The variables of the overall usage, then those only this page describes.
std::string environment() {
  std::string out;
  out += ".SH ENVIRONMENT\n";
  for (const auto& l : section("Environment:\n", "\nExit codes:")) {
    auto [name, desc] = nameAndText(l);
    out += ".TP\n" + bold(name) + "\n" + textLine(desc);
  }
  out += ".TP\n" + bold("XDG_CONFIG_HOME") + "\n" +
         textLine("the directory of the configuration file (default: ~/.config)");
  out += ".TP\n" + bold("SSL_CERT_FILE") + ", " + bold("SSL_CERT_DIR") + "\n" +
         textLine("the certificates to trust instead of the system's");
  out += ".TP\n" + bold("NO_COLOR") + "\n" +
         textLine(
             "when not empty, no colour anywhere (on a terminal, qel colours its text "
             "output and, on standard error, its error lines)");
  out += ".TP\n" + bold("CLICOLOR_FORCE") + "\n" +
         textLine(
             "when not empty and not 0, colour also into pipes and files (never in "
             "--json output); TERM=dumb turns colour off unless this forces it, "
             "COLORTERM=truecolor or 24bit lets tags and priority labels show their "
             "colours in 24 bits");
  out += ".TP\n" + bold("COLUMNS") + "\n" +
         textLine(
             "the terminal's width, when set: table titles are cut and descriptions "
             "wrapped to it (only when standard output is a terminal)");
  out += ".TP\n" + bold("https_proxy") + ", " + bold("no_proxy") + "\n" +
         textLine("the proxy for requests, and the hosts reached without it (loopback hosts "
                  "never go through a proxy)");
  return out;
}

}  // namespace

std::string manPage(std::string_view goos) {
  std::string date = std::string(kBuildDate).substr(0, 10);
  std::string out;
  out += ".\\\" Generated from qel's command table; do not edit.\n";
  out += fmt::format(".TH QEL 1 {} \"qel {}\" \"User Commands\"\n", date, kVersion);
  out += ".nh\n";  // no hyphens inside paths and flag names
  out += ".SH NAME\n";
  out += fmt::format("qel \\- command-line client for {}\n", kServiceDomain);

  out += ".SH SYNOPSIS\n";
  out += ".B qel\n.I command\n.RI [ flags ]\n.RI [ arguments ]\n.br\n";
  out += ".B qel help\n.RI [ command ]\n.br\n";
  out += ".B qel \\-\\-version\n";

  out += description(goos);
  out += commandSections(goos);
  out += environment();

  out += ".SH FILES\n";
  out += ".TP\n" + bold("$XDG_CONFIG_HOME/qel/config.toml") + ", " +
         bold("~/.config/qel/config.toml") + "\n" +
         textLine(
             "the API base URL stored by \"qel login\", and the token where no system "
             "keyring (Secret Service) is reachable or with \"qel login --insecure-storage\"; "
             "readable only by its owner (mode 0600)");

  out += ".SH EXIT STATUS\n";
  for (const auto& l : section("Exit codes:", "")) {
    for (auto& piece : text::split(l, ',')) {
      auto p = text::trimSpace(piece);
      if (!p.empty() && p.back() == '.') p.remove_suffix(1);
      auto [code, desc] = nameAndText(p);
      out += ".TP\n" + bold(code) + "\n" + textLine(desc);
    }
  }

  out += ".SH EXAMPLES\n";
  for (const auto& e : kExamples) {
    out += ".TP\n" + bold(e[0]) + "\n" + textLine(e[1]);
  }
  out += ".SH SEE ALSO\n";
  out += textLine("\"qel help\" and \"qel <command> --help\" print the usage texts of this page.");
  return out;
}

}  // namespace qel::cli
