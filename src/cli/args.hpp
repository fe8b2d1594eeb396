#pragma once
// The one argument parser and its flag set.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace qel::cli {

// A value holder: Set takes one occurrence of the flag (its error text is the reason:
// "parse error", "value out of range"); String is the current value as text.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  virtual Result<void> Set(std::string_view text) = 0;
  virtual std::string String() const = 0;
  // Only switches are parsed without a value.
  virtual bool IsBoolFlag() const { return false; }
};

struct textValue final : FlagValue {
  std::string value;
  Result<void> Set(std::string_view t) override;
  std::string String() const override { return value; }
};

struct boolValue final : FlagValue {
  bool value = false;
  Result<void> Set(std::string_view t) override;
  std::string String() const override { return value ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }
};

struct intValue final : FlagValue {
  std::int64_t value = 0;
  Result<void> Set(std::string_view t) override;
  std::string String() const override;
};

// Comma-separated and repeatable; pieces trimmed, empty pieces dropped; never fails.
struct listFlag final : FlagValue {
  std::vector<std::string> value;
  Result<void> Set(std::string_view t) override;
  std::string String() const override;
};

// What completion fetches from the service for a flag's value or a positional argument.
enum class serviceValues {
  none,
  workspaces,
  tags,
  tagChanges,  // +NAME and -NAME of each tag
  categories,
  activeTasks,
  closedTasks,
  trashedTasks
};

// One flag as its command declares it: the parser, the man page, completion and the check
// that the usage text documents every flag read this and nothing else.
struct flagDecl {
  std::string_view name;                     // the long name, without dashes
  std::string_view alias = {};               // a one-letter name bound to the same value, or empty
  std::string_view placeholder = {};         // the value's word in the usage text ("SLUG"); a
                                             // switch has none
  std::vector<std::string_view> fixed = {};  // the values completion offers
  serviceValues live = serviceValues::none;  // and those it fetches
};

// The -w flag of every command that takes one.
flagDecl workspaceFlag();

// What completion offers for positional arguments: the values of `live` for the argument at
// `position` (counted from 0 after the command or subcommand word), or for every one.
inline constexpr int kEveryPosition = -1;
struct positionalDecl {
  int position;
  serviceValues live;
};

class FlagSet {
 public:
  explicit FlagSet(std::string name, std::vector<positionalDecl> positional = {})
      : name_(std::move(name)), positional_(std::move(positional)) {}
  const std::string& name() const { return name_; }

  // Registers a holder under the flag's name and its alias and returns it; the set owns it.
  template <class H>
  H& var(flagDecl d) {
    auto h = std::make_shared<H>();
    flags_[std::string(d.name)] = h;
    if (!d.alias.empty()) flags_[std::string(d.alias)] = h;
    declared_.push_back({std::move(d), h});
    return *h;
  }
  std::string& text(flagDecl d) { return var<textValue>(std::move(d)).value; }
  bool& boolean(flagDecl d) { return var<boolValue>(std::move(d)).value; }
  std::int64_t& integer(flagDecl d) { return var<intValue>(std::move(d)).value; }

  FlagValue* lookup(std::string_view name) const;
  // Sets the named flag and records it as given when Set succeeds.
  Result<void> set(std::string_view name, std::string_view value);
  const std::set<std::string>& given() const { return given_; }

  struct declaredFlag {
    flagDecl decl;
    std::shared_ptr<FlagValue> holder;
  };
  // Every flag in the order declared.
  const std::vector<declaredFlag>& declared() const { return declared_; }
  const std::vector<positionalDecl>& positional() const { return positional_; }

 private:
  std::string name_;
  std::vector<positionalDecl> positional_;
  std::map<std::string, std::shared_ptr<FlagValue>, std::less<>> flags_;
  std::vector<declaredFlag> declared_;
  std::set<std::string> given_;
};

FlagSet newFlags(std::string name, std::vector<positionalDecl> positional = {});

// Parses args into the flags; returns the positional arguments in order. Every problem is a
// usage error; -h/--help (and -help, --h) anywhere before "--" is errHelp.
Result<std::vector<std::string>> parseArgs(FlagSet& fs, const std::vector<std::string>& args);

// "unexpected argument %q" for the first positional argument, if any.
Result<void> noPositional(const std::vector<std::string>& rest);

// parseArgs, then at least one task reference.
Result<std::vector<std::string>> parseRefs(FlagSet& fs, const std::vector<std::string>& args);

bool isBool(const FlagValue& f);

// A decimal integer that fits 64 bits: an optional sign, then digits (leading zeros allowed),
// nothing else. Integer flags read the same with a base prefix and underscores too.
std::optional<std::int64_t> parseDecimal(std::string_view s);

// The names of the flags given on the command line, each as typed without dashes.
std::set<std::string> set(const FlagSet& fs);

}  // namespace qel::cli
