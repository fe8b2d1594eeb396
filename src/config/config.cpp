#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text.hpp"

namespace qel::config {

namespace {

// The system's text for an errno, in the lower-case style of the program's messages.
std::string errnoText(int e) {
  std::string s = std::strerror(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

ErrorPtr pathErr(std::string_view op, std::string_view path, int e) {
  return errorf("{} {}: {}", op, path, errnoText(e));
}

// Lexical clean-up of a '/'-separated path: no doubled separators, no "." elements, ".."
// resolved where it can be.
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += '/';
    out += p;
  }
  return out.empty() ? std::string() : cleanPath(out);
}

std::string dirOf(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(path.substr(0, slash + 1));
}

Result<void> mkdirAll(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(pathErr("mkdir", dir, ENOTDIR));
  }
  std::string parent = dirOf(dir);
  if (parent != dir && parent != "." && parent != "/") QEL_CHECK(mkdirAll(parent, mode));
  if (::mkdir(dir.c_str(), mode) != 0) {
    int e = errno;
    // Someone else may have made it meanwhile.
    if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(pathErr("mkdir", dir, e));
  }
  return {};
}

Result<void> writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(newError(errnoText(errno)));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return static_cast<char32_t>(v);
}

bool badKey(std::string_view key) {
  return key.empty() || key.find_first_of(" \t[]\"'") != std::string_view::npos;
}

}  // namespace

Result<std::string> Path(const Getenv& getenv, std::string_view goos) {
  if (goos == "windows") {
    std::string base = getenv("AppData");
    if (base.empty()) {
      const char* own = std::getenv("AppData");
      if (own == nullptr || *own == '\0') return fail(newError("%AppData% is not defined"));
      base = own;
    }
    return joinPath({base, "qel", "config.toml"});
  }
  std::string xdg = getenv("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return joinPath({xdg, "qel", "config.toml"});
  std::string home = getenv("HOME");
  if (!home.empty()) return joinPath({home, ".config", "qel", "config.toml"});
  return fail(newError("neither XDG_CONFIG_HOME nor HOME is set"));
}

Result<Values> Load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Values{};
    return fail(pathErr("open", path, errno));
  }
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(pathErr("read", path, e));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);

  auto parsed = Parse(content);
  if (!parsed) return fail(errorf("{}: {}", path, parsed.error()));
  Values v;
  if (auto it = parsed->find("url"); it != parsed->end()) v.url = it->second;
  if (auto it = parsed->find("token"); it != parsed->end()) v.token = it->second;
  return v;
}

Result<void> Save(const std::string& path, std::string_view url, std::string_view token) {
  std::string dir = dirOf(path);
  QEL_CHECK(mkdirAll(dir, 0700));
  if (::chmod(dir.c_str(), 0700) != 0) return fail(pathErr("chmod", dir, errno));

  std::string tmp = dir + "/.config.toml.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(pathErr("createtemp", dir + "/.config.toml.*", errno));
  bool renamed = false;
  struct Cleanup {
    const std::string& name;
    const bool& done;
    ~Cleanup() {
      if (!done) ::unlink(name.c_str());
    }
  } cleanup{tmp, renamed};

  (void)::fchmod(fd, 0600);
  if (auto w = writeAll(fd, Encode(url, token)); !w) {
    ::close(fd);
    return fail(errorf("write {}: {}", tmp, w.error()->message()));
  }
  // Synced before the rename, so that a crash can leave the old file or the new one but
  // never an empty or half-written one.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(pathErr("sync", tmp, e));
  }
  if (::close(fd) != 0) return fail(pathErr("close", tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail(errorf("rename {} {}: {}", tmp, path, errnoText(errno)));
  }
  renamed = true;
  // Makes the rename itself durable. The new file is in place already, so a directory that
  // cannot be synced (some file systems refuse) is no reason to report failure.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  if (::chmod(path.c_str(), 0600) != 0) return fail(pathErr("chmod", path, errno));
  return {};
}

std::string Encode(std::string_view url, std::string_view token) {
  std::string out =
      "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n";
  out += "url = ";
  out += quote(url);
  out += "\ntoken = ";
  out += quote(token);
  out += '\n';
  return out;
}

Result<std::map<std::string, std::string>> Parse(std::string_view content) {
  std::map<std::string, std::string> out;
  int lineNo = 0;
  std::size_t pos = 0;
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
    QEL_CHECK(trailing(s.substr(close + 1)));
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
