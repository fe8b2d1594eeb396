#pragma once
// The handler, usage text and accepted flags of each command, defined in the file named after
// it (batch.cpp for done, reopen, rm and restore); the table in cli.cpp lists them in the
// order of the overall usage. Every usage text ends with a line feed.

#include <span>
#include <string>
#include <string_view>

#include "cli/app.hpp"
#include "cli/args.hpp"

namespace qel::cli {

Result<void> login(app& a, const Args& args);
std::string loginUsage(std::string_view goos);
FlagSet loginFlags(std::string_view subcommand);
Result<void> add(app& a, const Args& args);
extern const std::string_view kAddUsage;
FlagSet addFlags(std::string_view subcommand);
Result<void> ls(app& a, const Args& args);
extern const std::string_view kLsUsage;
FlagSet lsFlags(std::string_view subcommand);
Result<void> show(app& a, const Args& args);
extern const std::string_view kShowUsage;
FlagSet showFlags(std::string_view subcommand);
Result<void> edit(app& a, const Args& args);
extern const std::string_view kEditUsage;
FlagSet editFlags(std::string_view subcommand);
Result<void> done(app& a, const Args& args);
extern const std::string_view kDoneUsage;
FlagSet doneFlags(std::string_view subcommand);
Result<void> reopen(app& a, const Args& args);
extern const std::string_view kReopenUsage;
FlagSet reopenFlags(std::string_view subcommand);
Result<void> rm(app& a, const Args& args);
extern const std::string_view kRmUsage;
FlagSet rmFlags(std::string_view subcommand);
Result<void> restore(app& a, const Args& args);
extern const std::string_view kRestoreUsage;
FlagSet restoreFlags(std::string_view subcommand);
Result<void> mv(app& a, const Args& args);
extern const std::string_view kMvUsage;
FlagSet mvFlags(std::string_view subcommand);
Result<void> tag(app& a, const Args& args);
extern const std::string_view kTagUsage;
FlagSet tagFlags(std::string_view subcommand);
extern const std::span<const std::string_view> kTagSubcommands;
Result<void> category(app& a, const Args& args);
extern const std::string_view kCategoryUsage;
FlagSet categoryFlags(std::string_view subcommand);
extern const std::span<const std::string_view> kCategorySubcommands;
Result<void> priority(app& a, const Args& args);
extern const std::string_view kPriorityUsage;
FlagSet priorityFlags(std::string_view subcommand);
extern const std::span<const std::string_view> kPrioritySubcommands;
Result<void> version(app& a, const Args& args);
extern const std::string_view kVersionUsage;
FlagSet versionFlags(std::string_view subcommand);

}  // namespace qel::cli
