#pragma once
// The handler and usage text of each command, defined in the file named after it (batch.cpp
// for done, reopen, rm and restore); the table in cli.cpp lists them in the order of the
// overall usage. Every usage text ends with a line feed.

#include <string_view>

#include "cli/app.hpp"

namespace qel::cli {

Result<void> login(app& a, const Args& args);
extern const std::string_view kLoginUsage;
Result<void> add(app& a, const Args& args);
extern const std::string_view kAddUsage;
Result<void> ls(app& a, const Args& args);
extern const std::string_view kLsUsage;
Result<void> show(app& a, const Args& args);
extern const std::string_view kShowUsage;
Result<void> edit(app& a, const Args& args);
extern const std::string_view kEditUsage;
Result<void> done(app& a, const Args& args);
extern const std::string_view kDoneUsage;
Result<void> reopen(app& a, const Args& args);
extern const std::string_view kReopenUsage;
Result<void> rm(app& a, const Args& args);
extern const std::string_view kRmUsage;
Result<void> restore(app& a, const Args& args);
extern const std::string_view kRestoreUsage;
Result<void> mv(app& a, const Args& args);
extern const std::string_view kMvUsage;
Result<void> tag(app& a, const Args& args);
extern const std::string_view kTagUsage;
Result<void> category(app& a, const Args& args);
extern const std::string_view kCategoryUsage;
Result<void> priority(app& a, const Args& args);
extern const std::string_view kPriorityUsage;
Result<void> version(app& a, const Args& args);
extern const std::string_view kVersionUsage;

}  // namespace qel::cli
