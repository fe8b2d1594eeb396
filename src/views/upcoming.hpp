#pragma once
// The upcoming view: days of tasks and a someday list, narrowed day by day.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "views/fetched.hpp"
#include "views/marshal.hpp"
#include "views/narrowing.hpp"

namespace qel::views {

// Reads obj[key] into target when present ("unexpected upcoming view: key: ...").
Result<void> member(const Members& obj, std::string_view key, std::string& target);
Result<void> member(const Members& obj, std::string_view key, std::vector<Members>& target);

Result<FetchedView> upcomingResult(json::Checked data, const narrowing& n,
                                   Output out = Output::text);

}  // namespace qel::views
