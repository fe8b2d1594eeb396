#pragma once
// The one argument parser and its flag set.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <span>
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

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  // Registers a holder under one or more names (a long name and its one-letter alias are
  // bound to the same holder) and returns it; the set owns it.
  template <class H>
  H& var(std::initializer_list<std::string_view> names) {
    auto h = std::make_shared<H>();
    for (auto n : names) flags_[std::string(n)] = h;
    holders_.push_back(h);
    return *h;
  }
  std::string& text(std::initializer_list<std::string_view> names) {
    return var<textValue>(names).value;
  }
  bool& boolean(std::initializer_list<std::string_view> names) {
    return var<boolValue>(names).value;
  }
  std::int64_t& integer(std::initializer_list<std::string_view> names) {
    return var<intValue>(names).value;
  }

  FlagValue* lookup(std::string_view name) const;
  // Sets the named flag and records it as given when Set succeeds.
  Result<void> set(std::string_view name, std::string_view value);
  const std::set<std::string>& given() const { return given_; }
  // Every name with its holder; a long name and its alias share one.
  const auto& names() const { return flags_; }

 private:
  std::string name_;
  std::map<std::string, std::shared_ptr<FlagValue>, std::less<>> flags_;
  std::vector<std::shared_ptr<FlagValue>> holders_;
  std::set<std::string> given_;
};

FlagSet newFlags(std::string name);

// Parses args into the flags; returns the positional arguments in order. Every problem is a
// usage error; -h/--help (and -help, --h) anywhere before "--" is errHelp.
Result<std::vector<std::string>> parseArgs(FlagSet& fs, const std::vector<std::string>& args);

// "unexpected argument %q" for the first positional argument, if any.
Result<void> noPositional(const std::vector<std::string>& rest);

// parseArgs, then at least one task reference.
Result<std::vector<std::string>> parseRefs(FlagSet& fs, const std::vector<std::string>& args);

bool isBool(const FlagValue& f);

// The names of the flags given on the command line, each as typed without dashes.
std::set<std::string> set(const FlagSet& fs);

// Lets the man page and completion generators learn what a command accepts without running
// it: they call a handler with "--help" while an observer is set on this thread, and see
// the flag set parseArgs was given and the words a subcommand picker offered.
class ArgsObserver {
 public:
  virtual ~ArgsObserver() = default;
  virtual void flags(const FlagSet& fs) = 0;
  virtual void subcommands(std::span<const std::string_view> words) = 0;
};
// Returns the previous observer; null switches observing off.
ArgsObserver* observeArgs(ArgsObserver* o);
ArgsObserver* argsObserver();

}  // namespace qel::cli
