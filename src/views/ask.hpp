#pragma once
// A request for one view with the user's filters (Ask), and the rules it must pass before
// any request is made.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/error.hpp"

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

}  // namespace qel::views
