// The ls command: one of the service's views, as text or JSON.

#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "api/client.hpp"
#include "cli/args.hpp"
#include "cli/client.hpp"
#include "cli/commands.hpp"
#include "cli/print.hpp"
#include "table/table.hpp"
#include "views/views.hpp"

namespace qel::cli {

// Turns the arguments into a views::Ask, fetches that view and prints it as tables or JSON. lsAsk
// parses the flags and settles on one view, and fetch passes the ask to views::Fetch through a
// lazySource, which makes the API client on first use. Printing starts only after the fetch has
// succeeded, so a failed one leaves standard output untouched.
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

// A decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> parseInt(std::string_view s) {
  // std::from_chars takes a minus but no plus, so the plus is removed here. What follows it must
  // not be a minus, or "+-3" would read as -3.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "3x" stops early, a lone "+" has become empty, and a number
  // beyond 64 bits sets ec. All three give nullopt.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The view source of one ls run: the API client is made at the first request, so every
// check of the request comes before the configuration is read.
class lazySource final : public views::Source {
 public:
  // Only a reference is kept, so the app must outlive this source.
  explicit lazySource(const app& run) : a(run) {}

  Result<api::Envelope> Get(std::string_view path, const api::Query& query) override {
    // Made once and reused by later requests. If making it fails, client_ stays null and the error
    // is returned from this request.
    if (!client_) client_ = QEL_TRY(client(a));
    return client_->Do("GET", path, query, std::nullopt);
  }

 private:
  const app& a;
  std::shared_ptr<api::Client> client_;
};

// json stays outside the ask because it selects the output form, not the tasks.
struct lsRequest {
  views::Ask ask;
  bool json = false;
};

Result<lsRequest> lsAsk(const Args& args) {
  FlagSet fs = newFlags("ls");
  lsRequest r;
  views::Ask& ask = r.ask;
  std::string& view = fs.text({"view"});
  std::array<bool*, views::viewNames.size()> switches{};
  for (std::size_t i = 0; i < views::viewNames.size(); ++i) {
    // Each pointer refers to a value held by fs and has the same index as its name in viewNames,
    // which the loop after parsing relies on.
    switches[i] = &fs.boolean({views::viewNames[i]});
  }
  std::string& workspace = fs.text({"workspace", "w"});
  std::string& query = fs.text({"query", "q"});
  auto& status = fs.var<listFlag>({"status", "s"}).value;
  auto& tag = fs.var<listFlag>({"tag", "t"}).value;
  auto& priority = fs.var<listFlag>({"priority"}).value;
  std::string& dueFrom = fs.text({"due-from"});
  std::string& dueTo = fs.text({"due-to"});
  std::int64_t& page = fs.integer({"page"});
  std::int64_t& per = fs.integer({"per"});
  bool& json = fs.boolean({"json"});

  // The references above hold the user's values only after this call, so nothing may read them
  // earlier.
  QEL_CHECK(noPositional(QEL_TRY(parseArgs(fs, args))));

  ask.View = view;
  for (std::size_t i = 0; i < views::viewNames.size(); ++i) {
    if (!*switches[i]) continue;
    std::string_view name = views::viewNames[i];
    // Naming the same view twice is fine: --view today --today passes. With --today --inbox, the
    // first switch has already set the view, so the second is a usage error.
    if (!ask.View.empty() && ask.View != name) {
      return fail(usageErr("choose one view, not --{} and --{}", ask.View, name));
    }
    ask.View = name;
  }
  for (const auto& p : priority) {
    auto v = parseInt(p);
    // Stops text that is not an integer, such as "high" or "1.5"; a number that parses goes on in
    // the ask.
    if (!v) return fail(usageErr("--priority must be 0 to 3, got {}", text::quote(p)));
    ask.Priority.push_back(*v);
  }
  ask.Workspace = std::move(workspace);
  ask.Query = std::move(query);
  ask.Status = std::move(status);
  ask.Tag = std::move(tag);
  ask.DueFrom = std::move(dueFrom);
  ask.DueTo = std::move(dueTo);
  // The values alone cannot tell an absent flag from one given as 0, so page and per are copied
  // only when the user set them.
  auto given = set(fs);
  if (given.contains("page")) ask.Page = page;
  if (given.contains("per")) ask.Per = per;
  r.json = json;
  return r;
}

Result<views::FetchedView> fetch(const app& a, const views::Ask& ask, views::Use use) {
  lazySource source(a);
  auto fetched = views::Fetch(source, ask, use);
  if (!fetched) {
    // A complaint about the ask itself becomes a usage error, as if lsAsk had found it; failures
    // of other kinds pass through unchanged.
    if (auto bad = find<views::AskError>(fetched.error())) {
      return fail(usageErr("{}", bad->message()));
    }
    return fail(fetched.error());
  }
  return fetched;
}

// The groups of a view as aligned tables.
Result<void> printView(const app& a, const views::FetchedView& view) {
  // The groups keep the view's order; a.screen is handed on to the table printer along with the
  // output stream.
  std::vector<table::Group> groups;
  groups.reserve(view.groups().size());
  for (const auto& g : view.groups()) groups.push_back({g.title, g.tasks});
  return table::Groups(*a.env.Stdout, groups, a.screen);
}

}  // namespace

Result<void> ls(app& a, const Args& args) {
  auto req = QEL_TRY(lsAsk(args));
  // The fetch is told which form will be printed, so this choice must agree with the branch below.
  auto view = QEL_TRY(fetch(a, req.ask, req.json ? views::Use::json : views::Use::text));
  if (!req.json) return printView(a, view);
  // Printed only now that every task decoded, streamed out as it is re-indented.
  return printJSON(a, view.JSON());
}

}  // namespace qel::cli
