#pragma once
// View requests (Ask), fetching a view through a Source, narrowing on the client what the
// service did not filter, and the fetched view (FetchedView): its JSON document and its tasks
// in groups. Printing them is the caller's.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "base/error.hpp"
#include "base/json/json.hpp"

namespace qel::views {

// In this order in messages and in the view switches of ls.
inline constexpr std::array<std::string_view, 5> viewNames = {"today", "upcoming", "inbox", "list",
                                                              "trash"};
inline constexpr std::array<std::string_view, 5> statusNames = {"open", "in_progress", "waiting",
                                                                "done", "cancelled"};

// A request for one view with the user's filters. Page and Per are absent unless given; a
// given 0 is present (and refused by check).
struct Ask {
  std::string View;
  std::string Workspace;
  std::vector<std::string> Status;
  std::vector<std::string> Tag;
  std::string Query;
  std::vector<std::int64_t> Priority;
  std::string DueFrom;
  std::string DueTo;
  std::optional<std::int64_t> Page;
  std::optional<std::int64_t> Per;

  // Whether a filter that only the list view takes is given.
  bool listOnly() const;
  // The view to fetch: list when only list filters select it, today by default.
  Result<std::string> resolvedView() const;
  // resolvedView(), then the rules of askRules in order; the first failure is the AskError.
  Result<std::string> check() const;
  // The view request's parameters; workspaceID is the resolved id of Workspace, or empty.
  api::Query query(std::string_view view, std::string_view workspaceID) const;
};

// A request that fails validation; its text is Message alone.
class AskError final : public Error {
 public:
  AskError(std::string field, std::string message)
      : Field(std::move(field)), Message(std::move(message)) {}
  std::string message() const override { return Message; }

  std::string Field;  // "view" or the name of the rule that failed
  std::string Message;
};

// One validation rule: an empty message passes.
struct askRule {
  std::string_view name;
  std::string (*check)(const Ask&);
};
extern const std::array<askRule, 6> askRules;

// The shared check of --due-from and --due-to; flag is the name without dashes.
std::string dateRule(std::string_view flag, std::string_view value);

// The one operation views are fetched through: a GET, which the API client offers.
using Source = api::Source;

struct group {
  std::string title;  // empty for the single group of a row view
  std::vector<api::TaskRow> tasks;
};

// A fetched view: the document --json prints, or the tasks in titled groups for text.
class FetchedView {
 public:
  FetchedView(std::string view, json::Checked doc, std::vector<group> groups,
              api::TextStore texts = {})
      : view_(std::move(view)),
        doc_(std::move(doc)),
        groups_(std::move(groups)),
        texts_(std::move(texts)) {}

  const std::string& View() const { return view_; }
  const json::Checked& JSON() const { return doc_; }
  const std::vector<group>& groups() const { return groups_; }

 private:
  std::string view_;
  json::Checked doc_;
  std::vector<group> groups_;
  api::TextStore texts_;  // what the groups' rows view
};

// What the caller reads from a FetchedView. Every task is decoded either way (a malformed one is
// an error), but each use keeps only what it prints: JSON the document, text the rows of the
// tasks (the body, several times the size of the rows, is let go once they are taken).
enum class Use { text, json };

// Checks the request before any request is made, resolves the workspace slug, fetches the
// view, and narrows on the client by the filters the service reports it did not apply.
// With Use::json the groups hold no tasks; with Use::text there is no document.
Result<FetchedView> Fetch(Source& source, const Ask& ask, Use use = Use::text);

// What Fetch narrows by; empty fields do not narrow.
struct narrowing {
  std::string workspace;
  std::vector<std::string> statuses;
  std::vector<std::string> tags;

  bool none() const;
  bool keep(const api::Task& t) const;
  // The kept elements of a JSON array of tasks: their exact text (Use::json) or their rows
  // (Use::text).
  struct kept {
    // Values of the data given to rows(); with Use::json only when something narrows
    // (otherwise the data is the document as it stands).
    std::vector<json::Value> raw;
    // With Use::json and something to narrow by: raw as one array laid out for printing,
    // written while the tasks are read.
    std::optional<json::IndentedArray> indented;
    std::vector<api::TaskRow> tasks;
    api::TextStore texts;  // what tasks view
  };
  Result<kept> rows(std::string_view data, Use use = Use::text) const;
  Result<kept> rows(const json::Checked& data, Use use = Use::text) const;
  Result<kept> rows(const json::Value& data, Use use = Use::text) const;

 private:
  Result<kept> keptTexts(const json::Value& data) const;
  Result<void> keptText(json::Cursor& c, json::Value& item, const char* stop, kept& out) const;
  Result<kept> keptRows(const json::Value& data) const;
  Result<void> keptRow(json::Cursor& c, json::Value& item, const char* stop, const char* end,
                       kept& out) const;
};

// The filter names meta.filters reports as applied, each without one trailing "[]".
// Unreadable or empty meta: none.
std::set<std::string, std::less<>> applied(std::string_view meta);

// The id of the workspace with exactly this slug.
Result<std::string> workspaceID(Source& source, std::string_view slug);

// The embedded workspace reference's id, else workspace_id.
const std::string& rowWorkspace(const api::Task& t);

Result<FetchedView> rowsResult(std::string view, json::Checked data, const narrowing& n,
                               Use use = Use::text);
Result<FetchedView> upcomingResult(json::Checked data, const narrowing& n, Use use = Use::text);

// The members of an object by name; a later duplicate wins.
using object = std::map<std::string, json::Value, std::less<>>;

// Reads object[key] into target when present ("unexpected upcoming view: key: ...").
Result<void> member(const object& obj, std::string_view key, std::string& target);
Result<void> member(const object& obj, std::string_view key, std::vector<object>& target);

// Compact JSON without HTML escaping: an array of raw values, or an object with its members
// sorted by name. Raw values keep everything but their white space.
Result<json::Checked> marshal(const std::vector<json::Value>& values);
Result<json::Checked> marshal(const object& obj);
Result<json::Checked> marshal(const std::vector<object>& objects);

}  // namespace qel::views
