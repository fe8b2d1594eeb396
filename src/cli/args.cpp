/*
 * Turns a command's words into flag values and positional arguments. A handler declares its flags
 * on a FlagSet and gets back references into holders the set owns; parseArgs then walks the words,
 * finds each flag's holder by name and has it parse its text, so those references carry their
 * final values only once parseArgs has returned. The set also remembers which names were given,
 * which tells a flag left out from one set to its default. Integers go through one strict 64-bit
 * parser, with or without the integer-literal forms.
 */
#include "cli/args.hpp"

#include <limits>

#include "base/text.hpp"
#include "cli/app.hpp"

namespace qel::cli {

namespace {

// The holders' reasons, in the words of every flag error.
ErrorPtr parseError() {
  return newError("parse error");
}
ErrorPtr rangeError() {
  return newError("value out of range");
}

// Setting bit 0x20 folds A-Z onto a-z and leaves digits alone. No other ASCII byte becomes a
// letter this way, so the range checks on the result hold.
char lower(char c) {
  return static_cast<char>(c | 0x20);
}

// Underscores only between digits, or between a base prefix and a digit.
bool underscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      // Needs a digit or the base prefix just before: "1_000" and "0x_ff" pass, "_1" and "1__0"
      // fail here, and "1_" fails at the final return.
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Decimal digits; with literal, an integer literal: an optional base prefix (0x, 0o, 0b, or a
// bare leading 0 for octal) and digit-separating underscores.
Result<std::uint64_t> parseUnsigned(std::string_view s, bool literal) {
  if (s.empty()) return fail(parseError());
  const std::string_view whole = s;
  unsigned base = 10;
  if (literal && s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // A lone "0" leaves no digits and reads as 0. "0x" without digits also comes here, and its
      // 'x' is then refused as an octal digit.
      base = 8;
      s.remove_prefix(1);
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The smallest n whose product with base no longer fits 64 bits. In base 10 that is
  // 1844674407370955162; one less still multiplies to 18446744073709551610, where adding 5 fits
  // and adding 6 wraps to 0, which the n1 < n test catches.
  const std::uint64_t cutoff = kMax / base + 1;
  std::uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_' && literal) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a') + 10;
    } else {
      return fail(parseError());
    }
    if (d >= base) return fail(parseError());
    if (n >= cutoff) return fail(rangeError());
    n *= base;
    std::uint64_t n1 = n + d;
    if (n1 < n) return fail(rangeError());
    n = n1;
  }
  // Judged on the text before the prefix was cut off: "0_7" is valid, but the remaining "_7" alone
  // would not be.
  if (underscores && !underscoreOK(whole)) return fail(parseError());
  return n;
}

// A 64-bit integer: an optional sign, then parseUnsigned's digits.
Result<std::int64_t> parseSigned(std::string_view t, bool literal) {
  bool neg = false;
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  auto un = QEL_TRY(parseUnsigned(digits, literal));
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (!neg && un >= kLimit) return fail(rangeError());
  // The negative side reaches one further: -9223372036854775808 is allowed, its positive twin is
  // not. The negation below is done unsigned, because that value has no positive int64_t to
  // negate.
  if (neg && un > kLimit) return fail(rangeError());
  return neg ? static_cast<std::int64_t>(~un + 1) : static_cast<std::int64_t>(un);
}

}  // namespace

// Without the literal forms "010" is 10, where an integer flag reads octal 8, and "0x10" or
// "1_000" gives nothing. A number out of range gives nothing too, like malformed text.
std::optional<std::int64_t> parseDecimal(std::string_view s) {
  auto v = parseSigned(s, false);
  if (!v) return std::nullopt;
  return *v;
}

Result<void> textValue::Set(std::string_view t) {
  value = std::string(t);
  return {};
}

Result<void> boolValue::Set(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") {
    value = true;
    return {};
  }
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    value = false;
    return {};
  }
  return fail(parseError());
}

Result<void> intValue::Set(std::string_view t) {
  value = QEL_TRY(parseSigned(t, true));
  return {};
}

std::string intValue::String() const {
  return std::to_string(value);
}

Result<void> listFlag::Set(std::string_view t) {
  for (const auto& piece : text::split(t, ',')) {
    auto trimmed = text::trimSpace(piece);
    // Appends, so a repeated flag adds to the earlier occurrences: "a, b,,c" and then "d" leave a,
    // b, c, d.
    if (!trimmed.empty()) value.emplace_back(trimmed);
  }
  return {};
}

std::string listFlag::String() const {
  return text::join(value, ",");
}

FlagValue* FlagSet::lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second.get();
}

Result<void> FlagSet::set(std::string_view name, std::string_view value) {
  FlagValue* f = lookup(name);
  if (f == nullptr) return fail(errorf("no such flag -{}", name));
  QEL_CHECK(f->Set(value));
  // Recorded under the name used, so -w leaves "w" and not "workspace"; code asking whether a flag
  // was given has to test the alias as well.
  given_.emplace(name);
  return {};
}

FlagSet newFlags(std::string name, std::vector<positionalDecl> positional) {
  return FlagSet(std::move(name), std::move(positional));
}

flagDecl workspaceFlag() {
  return {
      .name = "workspace", .alias = "w", .placeholder = "SLUG", .live = serviceValues::workspaces};
}

bool isBool(const FlagValue& f) {
  return f.IsBoolFlag();
}

std::set<std::string> set(const FlagSet& fs) {
  return fs.given();
}

Result<std::vector<std::string>> parseArgs(FlagSet& fs, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        args.end());
      break;
    }
    // A single "-" and an empty argument are positional. A negative number such as "-5" is taken
    // for a flag unless it follows "--" or is a flag's value.
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }

    std::string_view rest = std::string_view(a).substr(1);
    if (!rest.empty() && rest[0] == '-') rest.remove_prefix(1);
    std::string_view name = rest;
    std::string_view value;
    bool hasValue = false;
    // Cut at the first '=', so "--title=a=b" carries the value "a=b", and "--title=" an empty
    // value that still counts as present.
    if (auto eq = rest.find('='); eq != std::string_view::npos) {
      name = rest.substr(0, eq);
      value = rest.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") return fail(errHelp);

    FlagValue* f = fs.lookup(name);
    if (f == nullptr) return fail(usageErr("unknown flag {}", a));
    if (isBool(*f)) {
      // A switch does not take the next argument: "--json false" turns it on and leaves "false"
      // positional, while "--json=false" turns it off.
      if (!hasValue) value = "true";
    } else if (!hasValue) {
      if (i + 1 == args.size()) return fail(usageErr("flag --{} needs a value", name));
      // The next argument is the value whatever it looks like, even "--" or "-h"; advancing i
      // keeps it from being parsed again as a flag.
      value = args[++i];
    }
    if (auto r = fs.set(name, value); !r) {
      return fail(usageErr("invalid value {} for --{}: {}", text::quote(value), name,
                           r.error()->message()));
    }
  }
  return positional;
}

Result<void> noPositional(const std::vector<std::string>& rest) {
  if (!rest.empty()) return fail(usageErr("unexpected argument {}", text::quote(rest[0])));
  return {};
}

Result<std::vector<std::string>> parseRefs(FlagSet& fs, const std::vector<std::string>& args) {
  auto refs = QEL_TRY(parseArgs(fs, args));
  if (refs.empty()) return fail(usageErr("expected at least one task reference"));
  return refs;
}

}  // namespace qel::cli
