/*
 * Turns the words of an unfinished qel command line into lines of candidates for a shell. Complete
 * prepares a silent environment and hands the words to a completer, which finds the command,
 * replays the arguments before the cursor and decides whether a flag, a flag's value or a
 * positional argument is due. Values come from the flag declarations and, through fetch, from the
 * service; when fetching fails, the fixed ones remain. The completer may return candidates that do
 * not fit the typed word, because Complete filters by prefix at the end.
 */
#include "cli/describe/complete.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "api/client.hpp"
#include "base/text.hpp"
#include "cli/app.hpp"
#include "cli/describe/docs.hpp"
#include "cli/wiring.hpp"
#include "cli/resolve.hpp"
#include "views/views.hpp"

namespace qel::cli {

namespace {

// value replaces the whole word under the cursor, so it carries any "--flag=" part; desc may be
// empty.
struct candidate {
  std::string value;
  std::string desc;
};

// Every request of one completion shares one deadline.
class deadlineTransport final : public api::Transport {
 public:
  explicit deadlineTransport(std::chrono::steady_clock::time_point end) : end_(end) {}
  Result<api::HttpResponse> send(const api::HttpRequest& req) override {
    // Each request gets what is left of the common time: with 2000 ms in all, one sent after 1500
    // ms may take about 500 ms. The cast cuts off fractions, so less than a millisecond counts as
    // none.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(newError("out of time"));
    // The limit is given when a transport is made, and it differs per request, hence a new one
    // each time.
    return api::newTransport(left)->send(req);
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

Result<std::vector<candidate>> tasksOf(const std::shared_ptr<api::Client>& c, serviceValues live) {
  views::Ask ask;
  if (live == serviceValues::trashedTasks) {
    ask.View = "trash";
  } else {
    ask.View = "list";
    ask.Per = 200;
    if (live == serviceValues::closedTasks) {
      ask.Status = {"done", "cancelled"};
    } else {
      ask.Status = {"open", "in_progress", "waiting"};
    }
  }
  auto view = QEL_TRY(views::Fetch(*c, ask));
  std::vector<candidate> out;
  for (const auto& g : view.groups()) {
    // The number is the value and the title only its description, so typed text is matched against
    // numbers and not titles.
    for (const auto& t : g.tasks) out.push_back({std::to_string(t.Number), std::string(t.Title)});
  }
  return out;
}

// A failure at any step returns at once and drops what earlier workspaces gave; values() then goes
// on without live candidates.
Result<std::vector<candidate>> fetch(const app& a, serviceValues live, std::string_view workspace) {
  auto c = QEL_TRY(client(a));
  std::vector<candidate> out;
  switch (live) {
    case serviceValues::none:
      break;
    case serviceValues::workspaces:
      for (const auto& w : QEL_TRY(workspaces(*c))) out.push_back({w.Slug, w.Name});
      break;
    case serviceValues::tags:
    case serviceValues::tagChanges:
      // The same tag name in two workspaces is added twice here; Complete drops the repeat.
      for (const auto& ws : QEL_TRY(scope(c, workspace, Purpose::Listing))) {
        for (const auto& t : QEL_TRY(ws.Tags())) {
          if (live == serviceValues::tags) {
            out.push_back({t.Name, ""});
          } else {
            // Both signs are offered for each tag, and the prefix check in Complete keeps the one
            // typed: "+ho" leaves "+home" and not "-home".
            out.push_back({"+" + t.Name, "add the tag"});
            out.push_back({"-" + t.Name, "remove the tag"});
          }
        }
      }
      break;
    case serviceValues::categories:
      for (const auto& ws : QEL_TRY(scope(c, workspace, Purpose::Listing))) {
        for (const auto& n : QEL_TRY(ws.Categories())) out.push_back({n.Path, ""});
      }
      break;
    case serviceValues::activeTasks:
    case serviceValues::closedTasks:
    case serviceValues::trashedTasks:
      return tasksOf(c, live);
  }
  return out;
}

// Built on first use and kept for the life of the process, so pointers into it stay valid. If
// describe() fails, the list is empty and no command's arguments are completed.
const std::vector<commandInfo>& described() {
  static const std::vector<commandInfo> all = [] {
    auto r = describe();
    return r ? std::move(*r) : std::vector<commandInfo>{};
  }();
  return all;
}

// Names are compared without dashes. The result points into flags, which must outlive it.
const flagInfo* findFlag(const std::vector<flagInfo>& flags, std::string_view name) {
  for (const auto& f : flags) {
    if (std::find(f.names.begin(), f.names.end(), name) != f.names.end()) return &f;
  }
  return nullptr;
}

// The flag's name without its one or two dashes and without "=value".
std::string_view flagName(std::string_view arg, std::size_t* eq = nullptr) {
  // arg must hold at least the first dash. "--status=open" gives "status" and sets eq to 6, an
  // offset after the dashes; callers only test it against npos and search the full word again for
  // the "=".
  arg.remove_prefix(1);
  if (!arg.empty() && arg[0] == '-') arg.remove_prefix(1);
  auto at = arg.find('=');
  if (eq != nullptr) *eq = at;
  return arg.substr(0, at);
}

// Serves one run: cur_ and usage_ are set by run and given_ by arguments, before values reads
// them.
class completer {
 public:
  explicit completer(app& a) : a_(a) {}

  std::vector<candidate> run(const std::vector<std::string>& words) {
    // Relies on words not being empty, which Complete checks.
    cur_ = words.back();
    std::vector<std::string> before(words.begin(), words.end() - 1);
    if (before.empty()) {
      if (cur_.starts_with("-")) return {{"--help", "the commands"}, {"--version", ""}};
      return commandWords(true);
    }
    std::string word = before[0];
    if (word == "help" || word == "-h" || word == "--help") {
      return before.size() == 1 && !cur_.starts_with("-") ? commandWords(false)
                                                          : std::vector<candidate>{};
    }
    if (word == "-v" || word == "--version") word = "version";
    const command* cmd = lookup(word, a_.env.GOOS);
    const commandInfo* info = nullptr;
    for (const auto& i : described()) {
      if (i.name == word) info = &i;
    }
    if (cmd == nullptr || info == nullptr) return {};
    usage_ = parseUsage(cmd->usage);

    // Index in before of the first argument proper: 1 after a plain command, 2 after a command and
    // its subcommand.
    std::size_t first = 1;
    if (!info->subcommands.empty()) {
      if (before.size() == 1) return cur_.starts_with("-") ? helpFlag() : subcommandWords(*info);
      const commandInfo* sub = nullptr;
      for (const auto& s : info->subcommands) {
        // Subcommands are described under their full name, such as "tag add", so the two words are
        // joined to compare.
        if (s.name == word + " " + before[1]) sub = &s;
      }
      if (sub == nullptr) return {};
      // From here the subcommand's own flags and positions count, while usage_ still holds the
      // text of the whole command.
      info = sub;
      first = 2;
    }
    return arguments(*info, std::vector<std::string>(before.begin() + first, before.end()));
  }

 private:
  std::vector<candidate> commandWords(bool withHelp) const {
    std::vector<candidate> out;
    for (const auto& c : commands()) out.push_back({c.name, c.summary});
    if (withHelp) out.push_back({"help", "the usage of qel or of a command"});
    return out;
  }

  std::vector<candidate> subcommandWords(const commandInfo& info) const {
    std::vector<candidate> out;
    for (const auto& s : info.subcommands) {
      std::string desc;
      for (const auto& p : usage_.parts) {
        // Needs the exact name or the name and a space, so that one subcommand does not pick up
        // the line of another whose name merely starts the same.
        if (p.kind == usagePart::Kind::item &&
            (p.text == "qel " + s.name || p.text.starts_with("qel " + s.name + " "))) {
          desc = p.desc;
          break;
        }
      }
      // Cuts the command's name and the space: "tag rename" is offered as "rename".
      out.push_back({s.name.substr(info.name.size() + 1), desc});
    }
    return out;
  }

  static std::vector<candidate> helpFlag() { return {{"--help", "the command's usage"}}; }

  std::vector<candidate> arguments(const commandInfo& info, const std::vector<std::string>& args) {
    const flagInfo* pending = nullptr;
    bool dashdash = false;
    // Ends as the position, from 0, of the word under the cursor: for "tag merge a" and a space it
    // is 1, the place of INTO.
    int positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (dashdash) {
        ++positional;
        continue;
      }
      if (a == "--") {
        dashdash = true;
        continue;
      }
      // A lone "-" is an argument and not a flag.
      if (a.size() < 2 || a[0] != '-') {
        ++positional;
        continue;
      }
      std::size_t eq = 0;
      std::string_view name = flagName(a, &eq);
      const flagInfo* f = findFlag(info.flags, name);
      // Whether an unknown flag takes a value cannot be told, so the next word is judged on its
      // own.
      if (f == nullptr) continue;
      if (eq != std::string_view::npos) {
        // Stored under the first name, so that "-w home" and "--workspace=home" are both found as
        // "workspace".
        given_[f->names[0]] = std::string(a.substr(a.find('=') + 1));
      } else if (f->takesValue) {
        if (i + 1 < args.size()) {
          given_[f->names[0]] = args[++i];
        } else {
          // The flag is the last word before the cursor, so the word being typed is its value,
          // even if that starts with a dash.
          pending = f;
        }
      }
    }

    if (pending != nullptr) return values(pending->fixed, pending->live, "");
    if (!dashdash && cur_.starts_with("-")) {
      std::size_t eq = 0;
      std::string_view name = flagName(cur_, &eq);
      if (eq != std::string_view::npos) {
        const flagInfo* f = findFlag(info.flags, name);
        if (f == nullptr || !f->takesValue) return {};
        // The text up to and including "=" goes back in front of each value, since the candidate
        // must start with the whole typed word.
        return values(f->fixed, f->live, cur_.substr(0, cur_.find('=') + 1));
      }
      std::vector<candidate> out;
      for (const auto& f : info.flags) {
        std::string desc = flagDescription(usage_, f);
        for (const auto& n : f.names) out.push_back({(n.size() == 1 ? "-" : "--") + n, desc});
      }
      auto h = helpFlag();
      out.insert(out.end(), h.begin(), h.end());
      return out;
    }
    for (const auto& p : info.positional) {
      if (p.position == kEveryPosition || p.position == positional) return values({}, p.live, "");
    }
    return {};
  }

  // The candidates of a flag's value or of a positional argument, each after prefix
  // ("--status="): the fixed ones, then those fetched.
  std::vector<candidate> values(std::span<const std::string_view> fixed, serviceValues live,
                                const std::string& prefix) {
    std::vector<candidate> out;
    for (auto v : fixed) out.push_back({prefix + std::string(v), ""});
    // Leaves before any request when nothing live is wanted.
    if (live == serviceValues::none) return out;

    std::string workspace;
    if (auto it = given_.find("workspace"); it != given_.end()) workspace = it->second;
    auto fetched = fetch(a_, live, workspace);
    if (!fetched) return out;
    // After "#1" the numbers are offered as "#12", otherwise as "12"; without the sign they would
    // fail the prefix check. prefix is empty or the start of cur_, so substr stays in range.
    const bool hash = cur_.substr(prefix.size()).starts_with("#");
    const bool tasks = live == serviceValues::activeTasks || live == serviceValues::closedTasks ||
                       live == serviceValues::trashedTasks;
    for (auto& c : *fetched) {
      out.push_back({prefix + (tasks && hash ? "#" : "") + c.value, std::move(c.desc)});
    }
    return out;
  }

  app& a_;
  std::string cur_;
  usageText usage_;
  std::map<std::string, std::string> given_;
};

}  // namespace

int Complete(const std::vector<std::string>& words, Env env) {
  fillDefaults(env);
  if (!env.Stdout || words.empty()) return 0;
  // Empty input, an in-memory error stream and no hidden input keep completion from prompting or
  // writing over the user's command line.
  env.Stdin = std::make_shared<io::StringReader>("");
  env.Stderr = std::make_shared<io::StringWriter>();
  env.HideInput = nullptr;
  // A client that is already set is kept, and the shared deadline then does not apply.
  if (!env.HTTPClient) {
    env.HTTPClient = std::make_shared<deadlineTransport>(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCompleteTimeoutMs));
  }
  // Taken before env is moved into the app, because the result is written through it.
  auto out = env.Stdout;
  app a{std::move(env)};

  std::string text;
  std::set<std::string> seen;
  const std::string& cur = words.back();
  for (auto& c : completer(a).run(words)) {
    if (!c.value.starts_with(cur) || c.value.empty()) continue;
    // Service text goes to the user's terminal: nothing the terminal would act on (bidi
    // controls included, which would show a name other than the one inserted), one line. A
    // value that is not one clean line cannot be offered to a shell.
    const auto field = text::Layout::Field;
    // The order matters: only a value that passes the visibility check is recorded in seen, and
    // the first of several equal values keeps its description.
    if (text::visible(c.value, field) != c.value || !seen.insert(c.value).second) continue;
    text += c.value;
    if (!c.desc.empty()) text += "\t" + text::visible(c.desc, field);
    text += "\n";
  }
  (void)out->write(text);
  return 0;
}

}  // namespace qel::cli
