/*
 * Finds, reads and writes the configuration file. Load hands the file's text to Parse, which cuts
 * it into lines and leaves each value to unquote and trailing; Save goes the other way, building
 * the text with Encode and quote before the platform layer replaces the file. The two directions
 * must stay in step: an escape that quote emits has to be one that unquote understands, or a saved
 * file would no longer load.
 */
#include "config/config.hpp"

#include <cstdlib>
#include <vector>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"

namespace qel::config {

namespace {

constexpr char kSep = platform::kPathSeparator;

bool isSep(char c) { return c == '/' || c == kSep; }

// Lexical clean-up of a path: no doubled separators, no "." elements, ".." resolved where it
// can be, the system's separator throughout ('/' is one on Windows too). A leading pair of
// separators (a Windows network share) stays a pair.
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = isSep(p.front());
  // Needs the backslash as the system's separator, so elsewhere a leading // shrinks to a single
  // slash.
  bool share = kSep == '\\' && p.size() > 1 && isSep(p[0]) && isSep(p[1]);
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = i;
    while (j < p.size() && !isSep(p[j])) ++j;
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the element before it: /a//b/../c keeps a, drops b and gives /a/c. One that
      // follows another ".." has nothing to remove, so ../../x stays as it is.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      // Nothing lies above the root, so /../x becomes /x.
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  std::string out = share ? std::string(2, kSep) : rooted ? std::string(1, kSep) : "";
  out += text::join(parts, std::string_view(&kSep, 1));
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::vector<std::string_view> given;
  for (auto p : parts) {
    if (!p.empty()) given.push_back(p);
  }
  std::string out = text::join(given, std::string_view(&kSep, 1));
  // Returns the empty text when no part was given, where cleanPath alone would answer ".".
  return out.empty() ? std::string() : cleanPath(out);
}

std::string dirOf(std::string_view path) {
  std::size_t slash = std::string_view::npos;
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isSep(path[i - 1])) {
      slash = i - 1;
      break;
    }
  }
  if (slash == std::string_view::npos) return ".";
  // Keeps the separator in the cut so that a file directly under the root gives "/" and not ".";
  // cleanPath drops it elsewhere, as in a/b/ to a/b.
  return cleanPath(path.substr(0, slash + 1));
}

// The four or eight hexadecimal digits of \u and \U.
Result<char32_t> parseHex(std::string_view digits) {
  std::uint32_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return fail(errorf("parsing {}: invalid syntax", text::quote(digits)));
    }
    // Shifts by one hexadecimal digit each round: 1F gives 1, then 1 * 16 + 15 = 31. Eight digits
    // exactly fill the 32 bits, so callers must not pass more.
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return static_cast<char32_t>(v);
}

// Refuses quoted keys too, so "url" = "x" is an error rather than a key with quotes in its name.
bool badKey(std::string_view key) {
  return key.empty() || key.find_first_of(" \t[]\"'") != std::string_view::npos;
}

}  // namespace

Result<std::string> Path(const Getenv& getenv, std::string_view goos) {
  if (goos == "windows") {
    std::string base = getenv("AppData");
    if (base.empty()) {
      base = platform::getenv("AppData");
      if (base.empty()) return fail(newError("%AppData% is not defined"));
    }
    return joinPath({base, "qel", "config.toml"});
  }
  std::string xdg = getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over as if unset, and HOME decides.
  if (!xdg.empty() && xdg.front() == '/') return joinPath({xdg, "qel", "config.toml"});
  std::string home = getenv("HOME");
  if (!home.empty()) return joinPath({home, ".config", "qel", "config.toml"});
  return fail(newError("neither XDG_CONFIG_HOME nor HOME is set"));
}

Result<Values> Load(const std::string& path) {
  auto content = QEL_TRY(platform::readFile(path));
  if (!content) return Values{};

  auto parsed = Parse(*content);
  if (!parsed) return fail(errorf("{}: {}", path, parsed.error()));
  Values v;
  // Keys other than url and token are accepted by Parse and ignored here.
  if (auto it = parsed->find("url"); it != parsed->end()) v.url = it->second;
  if (auto it = parsed->find("token"); it != parsed->end()) v.token = it->second;
  return v;
}

Result<void> Save(const std::string& path, std::string_view url, std::string_view token) {
  std::string dir = dirOf(path);
  // Must come before the replacement, which puts its temporary file into this directory.
  QEL_CHECK(platform::makePrivateDir(dir));
  return platform::replacePrivateFile(dir, path, Encode(url, token));
}

std::string Encode(std::string_view url, std::string_view token) {
  std::string out =
      "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n";
  out += "url = ";
  out += quote(url);
  out += '\n';
  // A token kept in the system's vault leaves no line here, not even an empty one.
  if (!token.empty()) {
    out += "token = ";
    out += quote(token);
    out += '\n';
  }
  return out;
}

Result<std::map<std::string, std::string>> Parse(std::string_view content) {
  std::map<std::string, std::string> out;
  int lineNo = 0;
  std::size_t pos = 0;
  // The <= lets pos reach the end once more: empty content, or the text after a final newline,
  // gives one last blank line, which is skipped. After that pos is size + 1 and the loop ends.
  while (pos <= content.size()) {
    std::size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) nl = content.size();
    std::string_view line = content.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;

    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trimSpace(line);
    if (line.empty() || line.front() == '#') continue;

    std::size_t eq = line.find('=');
    std::string_view key =
        text::trimSpace(eq == std::string_view::npos ? line : line.substr(0, eq));
    // The test for a missing '=' also guards the substr below, where npos + 1 would wrap to 0 and
    // take the whole line as the value.
    if (eq == std::string_view::npos || badKey(key)) {
      return fail(errorf("line {}: expected key = \"value\"", lineNo));
    }
    auto value = unquote(text::trimSpace(line.substr(eq + 1)));
    if (!value) return fail(errorf("line {}: {}", lineNo, value.error()));
    if (out.contains(std::string(key))) {
      return fail(errorf("line {}: duplicate key {}", lineNo, text::quote(key)));
    }
    out.emplace(std::string(key), std::move(*value));
  }
  return out;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t cp = text::decode(s, i);
    // decode moves i past the character it read; the last branch relies on this to copy the
    // original bytes from start to i.
    if (cp == text::kInvalid) {
      out += "\xEF\xBF\xBD";
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 32 || cp == 127) {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

Result<std::string> unquote(std::string_view s) {
  if (!s.empty() && s.front() == '\'') {
    std::size_t close = s.find('\'', 1);
    if (close == std::string_view::npos) return fail(newError("unterminated literal string"));
    // The text after the closing quote is checked before the value is returned, so 'a' b is an
    // error and 'a' # b gives a.
    QEL_CHECK(trailing(s.substr(close + 1)));
    // Literal strings know no escapes: a backslash between single quotes stays a backslash. For ''
    // close is 1, and the value is empty.
    return std::string(s.substr(1, close - 1));
  }
  if (s.empty() || s.front() != '"') return fail(newError("value must be a quoted string"));

  std::string out;
  std::size_t i = 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      QEL_CHECK(trailing(s.substr(i + 1)));
      return out;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // Guarantees a character after the backslash, which also keeps i + 2 within the text for the
    // substr of the digits.
    if (i + 1 == s.size()) return fail(newError("unterminated escape"));
    char e = s[i + 1];
    switch (e) {
      case '"':
      case '\\':
        out += e;
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
      case 'U': {
        std::size_t n = e == 'u' ? 4 : 8;
        // Digits cut off by the end of the value or by its closing quote are too few.
        std::string_view digits = s.substr(i + 2, n);
        if (digits.size() < n || digits.find('"') != std::string_view::npos) {
          return fail(newError("short unicode escape"));
        }
        auto cp = parseHex(digits);
        if (!cp) return fail(errorf("bad unicode escape: {}", cp.error()));
        text::appendUtf8(out, *cp);
        i += 2 + n;
        continue;
      }
      default: {
        std::string shown;
        // Taken as a code point, a byte above 127 is shown as a whole UTF-8 character instead of a
        // stray byte in the message.
        text::appendUtf8(shown, static_cast<unsigned char>(e));
        return fail(errorf("unsupported escape \\{}", shown));
      }
    }
    i += 2;
  }
  return fail(newError("unterminated string"));
}

Result<void> trailing(std::string_view rest) {
  rest = text::trimSpace(rest);
  if (rest.empty() || rest.front() == '#') return {};
  return fail(errorf("unexpected {} after the value", text::quote(rest)));
}

}  // namespace qel::config
