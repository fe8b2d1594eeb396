// The ls command: one of the service's views, as text or JSON.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "api/client.hpp"
#include "cli/args.hpp"
#include "cli/wiring.hpp"
#include "cli/commands/commands.hpp"
#include "cli/print.hpp"
#include "table/table.hpp"
#include "views/views.hpp"

namespace qel::cli {

// Turns the ls flags into one views::Ask, fetches that view and prints it as tables or JSON. lsAsk
// parses the flags and settles which view is meant, fetch passes the Ask to views::Fetch with a
// lazySource to make the requests, and ls prints what comes back. The output form is chosen before
// fetching, because views::Fetch is told which one is wanted, and the printing step has to use
// that same form.
const std::string_view kLsUsage =
    R"usage(Usage: qel ls [--today|--upcoming|--inbox|--list|--trash] [flags]

Lists tasks over all your workspaces; the default view is today.

Views:
  --today, --upcoming, --inbox, --list, --trash   or --view NAME
Filters:
  -w, --workspace SLUG  only this workspace (a slug that is not one of yours is an error)
  -s, --status STATUS   only these statuses (repeatable or comma-separated:
                        open, in_progress, waiting, done, cancelled)
  -t, --tag NAME        only tasks with any of these tags, in any case (repeatable or
                        comma-separated; a name no workspace has is an error)
Filters of the list view (--list; given without a view they select it):
  -q, --query TEXT      full-text search
  --priority N          priority rank 0-3 (repeatable)
  --due-from DATE, --due-to DATE   YYYY-MM-DD
  --page N, --per N     paging (per: 1-200, default 50)
Output:
  --json                print the view's data as JSON
)usage";

namespace {

// The view source of one ls run: the API client is made at the first request, so every
// check of the request comes before the configuration is read.
class lazySource final : public views::Source {
 public:
  // Keeps a reference to run, not a copy, so the app must outlive the source. fetch meets this by
  // making the source a local variable.
  explicit lazySource(const app& run) : a(run) {}

  Result<api::Envelope> Get(std::string_view path, const api::Query& query) override {
    // If making the client fails, that error is returned as the result of the request and client_
    // stays null. Once made, the client serves all later calls of both methods.
    if (!client_) client_ = QEL_TRY(client(a));
    return client_->Do("GET", path, query, std::nullopt);
  }
  Result<api::Envelope> GetEach(std::string_view path, const api::Query& query,
                                json::Elements& each) override {
    // The same guard as in Get, since either method may be the first one called.
    if (!client_) client_ = QEL_TRY(client(a));
    return client_->GetEach(path, query, each);
  }

 private:
  const app& a;
  std::shared_ptr<api::Client> client_;
};

// Everything ls accepts, declared once for the parser, the man page and completion.
struct lsOptions {
  // Comes first because the members below are initialised from it, in the order they are declared.
  FlagSet fs = newFlags("ls");
  std::string& view = fs.text({.name = "view",
                               .placeholder = "NAME",
                               .fixed = {views::viewNames.begin(), views::viewNames.end()}});
  // Entry i is the switch for views::viewNames[i]; lsAsk relies on the two having the same order
  // and length.
  std::array<bool*, views::viewNames.size()> switches = viewSwitches(fs);
  std::string& workspace = fs.text(workspaceFlag());
  std::string& query = fs.text({.name = "query", .alias = "q", .placeholder = "TEXT"});
  std::vector<std::string>& status =
      fs.var<listFlag>({.name = "status",
                        .alias = "s",
                        .placeholder = "STATUS",
                        .fixed = {views::statusNames.begin(), views::statusNames.end()}})
          .value;
  std::vector<std::string>& tag =
      fs.var<listFlag>(
            {.name = "tag", .alias = "t", .placeholder = "NAME", .live = serviceValues::tags})
          .value;
  std::vector<std::string>& priority =
      fs.var<listFlag>({.name = "priority", .placeholder = "N", .fixed = {"0", "1", "2", "3"}})
          .value;
  std::string& dueFrom = fs.text({.name = "due-from", .placeholder = "DATE"});
  std::string& dueTo = fs.text({.name = "due-to", .placeholder = "DATE"});
  std::int64_t& page = fs.integer({.name = "page", .placeholder = "N"});
  std::int64_t& per = fs.integer({.name = "per", .placeholder = "N"});
  bool& json = fs.boolean({.name = "json"});

 private:
  // --today, --upcoming...: one switch per view.
  static std::array<bool*, views::viewNames.size()> viewSwitches(FlagSet& fs) {
    std::array<bool*, views::viewNames.size()> out{};
    for (std::size_t i = 0; i < views::viewNames.size(); ++i) {
      // Takes the address of the flag's own storage, so the pointer reads the parsed value later.
      // It is usable only while that storage lives, which is why lsAsk keeps the whole lsOptions
      // until it is done.
      out[i] = &fs.boolean({.name = views::viewNames[i]});
    }
    return out;
  }
};

// The outcome of parsing, independent of the flag set: ask describes what to fetch and json picks
// the form of the output.
struct lsRequest {
  views::Ask ask;
  bool json = false;
};

// Handles what can be settled from the flags alone. Objections that views::Fetch has to the
// finished Ask also end up as usage errors, by way of fetch.
Result<lsRequest> lsAsk(const Args& args) {
  lsOptions o;
  lsRequest r;
  views::Ask& ask = r.ask;
  QEL_CHECK(noPositional(QEL_TRY(parseArgs(o.fs, args))));

  // Starts from --view, so the loop compares the switches with it as well as with each other.
  ask.View = o.view;
  for (std::size_t i = 0; i < views::viewNames.size(); ++i) {
    if (!*o.switches[i]) continue;
    std::string_view name = views::viewNames[i];
    // Naming the same view twice is fine: --view list --list passes. --view inbox --today fails
    // with "not --inbox and --today".
    if (!ask.View.empty() && ask.View != name) {
      return fail(usageErr("choose one view, not --{} and --{}", ask.View, name));
    }
    // When no switch and no --view was given, View stays empty; no default is filled in here.
    ask.View = name;
  }
  for (const auto& p : o.priority) {
    auto v = parseDecimal(p);
    if (!v) return fail(usageErr("--priority must be 0 to 3, got {}", text::quote(p)));
    ask.Priority.push_back(*v);
  }
  // The options end with this function, so their strings and lists are moved out instead of
  // copied. Nothing below may read those values again.
  ask.Workspace = std::move(o.workspace);
  ask.Query = std::move(o.query);
  ask.Status = std::move(o.status);
  ask.Tag = std::move(o.tag);
  ask.DueFrom = std::move(o.dueFrom);
  ask.DueTo = std::move(o.dueTo);
  auto given = set(o.fs);
  // Page and Per are assigned only when their flag was present, so an explicit --page 0 stays
  // distinct from no --page at all.
  if (given.contains("page")) ask.Page = o.page;
  if (given.contains("per")) ask.Per = o.per;
  r.json = o.json;
  return r;
}

Result<views::FetchedView> fetch(const app& a, const views::Ask& ask, views::Output out) {
  lazySource source(a);
  auto fetched = views::Fetch(source, ask, out);
  if (!fetched) {
    // An AskError means the request itself was wrong, so it is reported like a bad flag. Other
    // errors, such as a failed request or client setup, pass through unchanged.
    if (auto bad = find<views::AskError>(fetched.error())) {
      return fail(usageErr("{}", bad->message()));
    }
    return fail(fetched.error());
  }
  return fetched;
}

// The groups of a view as aligned tables.
Result<void> printView(const app& a, const views::FetchedView& view) {
  std::vector<table::Group> groups;
  groups.reserve(view.groups().size());
  // Keeps the order of the view's groups. A view without groups still reaches table::Groups, with
  // an empty list.
  for (const auto& g : view.groups()) groups.push_back({g.title, g.tasks});
  return table::Groups(*a.env.Stdout, groups, a.screen);
}

}  // namespace

FlagSet lsFlags(std::string_view) {
  // The set is moved out of a temporary lsOptions, whose references and switch pointers are gone
  // afterwards.
  return lsOptions().fs;
}

Result<void> ls(app& a, const Args& args) {
  auto req = QEL_TRY(lsAsk(args));
  auto view = QEL_TRY(fetch(a, req.ask, req.json ? views::Output::json : views::Output::text));
  if (!req.json) return printView(a, view);
  // Printed only now that every task decoded, streamed out as it is re-indented.
  return printJSON(a, view.JSON());
}

}  // namespace qel::cli
