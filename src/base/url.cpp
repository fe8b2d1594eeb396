/*
 * Parses URL text into its parts, renders them back to text, and resolves references against a
 * base. Parsing cuts the fragment, scheme, query and authority off in turn and leaves the path.
 * The host, path and fragment are stored decoded, while the query and userinfo keep their written
 * form. The path is also kept as written, and escapedPath() chooses between the two forms for both
 * rendering and resolving. The escape rules for each part sit in one predicate that encoding, host
 * checking and path validation share.
 */
#include "base/url.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace qel::url {

namespace {

bool isAlnum(unsigned char c) {
  return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z') || ('0' <= c && c <= '9');
}

bool isHex(char c) {
  return ('0' <= c && c <= '9') || ('a' <= c && c <= 'f') || ('A' <= c && c <= 'F');
}

// The caller must have checked the digit with isHex(): anything that is not 0-9 or a-f is computed
// as if it were A-F.
unsigned char unhex(char c) {
  if ('0' <= c && c <= '9') return static_cast<unsigned char>(c - '0');
  if ('a' <= c && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

bool in(std::string_view set, unsigned char c) {
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The order of the tests matters. Letters and digits pass for any part, then the host's wider set
// is tried, then the marks that stay plain everywhere, and only then the delimiters, whose answer
// depends on the part. What falls through is escaped, '%' included, so "50%" becomes "50%25" and
// decodes back to itself.
bool shouldEscape(unsigned char c, Part part) {
  if (isAlnum(c)) return false;
  // Sub-delimiters may stand in a registered name; ':' and brackets belong to the port and
  // IPv6 literals, which the host field carries too.
  if ((part == Part::Host || part == Part::Zone) && in("!$&'()*+,;=:[]<>\"", c)) return false;
  if (in("-_.~", c)) return false;
  if (in("$&+,/:;=?@", c)) {
    switch (part) {
      case Part::Path:
        return c == '?';
      case Part::PathSegment:
        return in("/;,?", c);
      case Part::UserPassword:
        return in("@/?:", c);
      case Part::QueryComponent:
        return true;
      case Part::Fragment:
        return false;
      default:
        break;
    }
  }
  if (part == Part::Fragment && in("!()*", c)) return false;
  return true;
}

ErrorPtr escapeError(std::string_view s) {
  return errorf("invalid URL escape {}", text::quote(s));
}

// The error of a failed parse names the text that was parsed, then why it failed: `parse
// "TEXT": cause`, with the cause kept for callers that look for it.
ErrorPtr parseError(std::string_view raw, const ErrorPtr& cause) {
  return std::make_shared<TextError>(
      fmt::format("parse {}: {}", text::quote(raw), cause->message()),
      std::vector<ErrorPtr>{cause});
}

// The cast to unsigned matters: where char is signed, a UTF-8 byte such as 0xC3 would be negative
// and count as below 0x20.
bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

// Splits off a leading "scheme:"; a text that does not start like a scheme has none.
Result<std::pair<std::string_view, std::string_view>> splitScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z')) continue;
    // Digits and "+-." may continue a scheme but not begin one, so "1a:b" is returned whole with
    // no scheme.
    if (('0' <= c && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair{std::string_view{}, raw};
      continue;
    }
    // The first colon ends the scheme if only scheme characters came before it. Thus
    // "localhost:8080" has the scheme "localhost" and the rest "8080", while "a/b:c" stops at the
    // slash and has none.
    if (c == ':') {
      if (i == 0) return fail(newError("missing protocol scheme"));
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view{}, raw};
}

// Accepts "", ":" and ":8080", but neither "8080" nor ":80a". The size of the number is not looked
// at here.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return '0' <= c && c <= '9'; });
}

// The port after a host (":8080", or nothing): digits only, and a number a connection can
// go to. A larger one must not reach the transports, which would cut it to 16 bits and
// connect elsewhere.
Result<void> checkPort(std::string_view colonPort) {
  if (!validOptionalPort(colonPort)) {
    return fail(errorf("invalid port {} after host", text::quote(colonPort)));
  }
  unsigned value = 0;
  // The min() keeps substr() from throwing on an empty port. Leaving the loop at the first value
  // above 65535 also keeps the sum from overflowing, however many digits follow.
  for (char c : colonPort.substr(std::min<std::size_t>(1, colonPort.size()))) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) {
      return fail(
          errorf("invalid port {} after host: ports go up to 65535", text::quote(colonPort)));
    }
  }
  return {};
}

Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return fail(newError("missing ']' in host"));
    QEL_CHECK(checkPort(host.substr(close + 1)));
    // A zone identifier ("%25" onwards inside the brackets) may escape more than a host.
    auto zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto a = QEL_TRY(unescape(host.substr(0, zone), Part::Host));
      auto b = QEL_TRY(unescape(host.substr(zone, close - zone), Part::Zone));
      auto c = QEL_TRY(unescape(host.substr(close), Part::Host));
      return a + b + c;
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    QEL_CHECK(checkPort(host.substr(colon)));
  }
  return unescape(host, Part::Host);
}

bool validUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return isAlnum(c) || in("-._:~!$&'()*+,;=%@", c);
  });
}

// Whether s holds only bytes that may stand in an escaped path.
bool validEncodedPath(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return in("!$&'()*+,;=:@[]%", c) || !shouldEscape(c, Part::Path);
  });
}

// Sets both forms of the path together. If decoding fails, neither is changed.
Result<void> setPath(URL& u, std::string_view escaped) {
  u.path = QEL_TRY(unescape(escaped, Part::Path));
  u.rawPath = std::string(escaped);
  return {};
}

Result<URL> parseNoFragment(std::string_view raw) {
  if (hasControlByte(raw)) return fail(newError("net/url: invalid control character in URL"));
  URL u;
  if (raw == "*") {
    u.path = u.rawPath = "*";
    return u;
  }
  auto [scheme, rest] = QEL_TRY(splitScheme(raw));
  u.scheme = std::string(scheme);
  // Lower-cases ASCII letters only, independent of the locale: 'H' is 72 and becomes 104, 'h'.
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](char c) { return ('A' <= c && c <= 'Z') ? static_cast<char>(c + 32) : c; });

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      // "scheme:rest" without a leading slash is opaque (mailto:, urn:).
      u.opaque = std::string(rest);
      return u;
    }
    // A relative path's first segment must not look like a scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return fail(newError("first path segment in URL cannot contain colon"));
    }
  }

  if (rest.starts_with("//") && (!u.scheme.empty() || !rest.starts_with("///"))) {
    auto authority = rest.substr(2);
    rest = {};
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    // The last '@' divides userinfo from host, since validUserinfo() allows '@' inside the
    // userinfo.
    auto at = authority.rfind('@');
    auto hostPart = at == std::string_view::npos ? authority : authority.substr(at + 1);
    u.host = QEL_TRY(parseHost(hostPart));
    if (at != std::string_view::npos) {
      auto info = authority.substr(0, at);
      if (!validUserinfo(info)) return fail(newError("net/url: invalid userinfo"));
      auto colon = info.find(':');
      // Decoding serves only to reject bad escapes; the results are dropped and the userinfo is
      // stored still escaped. User and password are checked apart, split at the first colon.
      QEL_CHECK(unescape(info.substr(0, colon), Part::UserPassword));
      if (colon != std::string_view::npos) {
        QEL_CHECK(unescape(info.substr(colon + 1), Part::UserPassword));
      }
      u.userinfo = std::string(info);
    }
  }
  QEL_CHECK(setPath(u, rest));
  return u;
}

// Removes dot segments from an escaped path joined from base and ref (RFC 3986 5.2): the
// result always starts with '/', unless it is empty.
std::string resolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  // An empty reference keeps the whole base path, last segment included. resolve() also uses this
  // to strip dot segments from a single path.
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    auto slash = base.rfind('/');
    full = std::string(slash == std::string_view::npos ? std::string_view{}
                                                       : base.substr(0, slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";

  // The leading '/' of the input yields an empty first element, so dst usually starts with two
  // slashes until the end. For "/a/b/../d" it grows to "//a/b", shrinks to "//a", becomes "//a/d"
  // and is returned as "/a/d".
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    auto slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view{};
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      auto last = dst.rfind('/');
      // Going up from the root stays at the root, so "/../b" gives "/b".
      if (last == 0) {
        dst = "/";
        first = true;
      } else {
        dst.resize(last);
      }
      continue;
    }
    if (!first) dst += '/';
    dst += elem;
    first = false;
  }
  // A final dot segment names a directory and leaves a slash: "/a/b/.." gives "/a/", not "/a".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

std::string escape(std::string_view s, Part part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (!shouldEscape(c, part)) {
      out += ch;
    } else if (c == ' ' && part == Part::QueryComponent) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string> unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // The length test comes first so that the two digits are read only if they exist; "%4" at
      // the end of the text is an error.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return fail(escapeError(s.substr(i, 3)));
      }
      auto v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      // A host may escape only non-ASCII bytes, and "%25" before a zone identifier.
      if (part == Part::Host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return fail(escapeError(s.substr(i, 3)));
      }
      // A zone may escape only what it could hold unescaped (and a space).
      if (part == Part::Zone && s.substr(i, 3) != "%25" && v != ' ' &&
          shouldEscape(v, Part::Host)) {
        return fail(escapeError(s.substr(i, 3)));
      }
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    if (c == '+' && part == Part::QueryComponent) {
      out += ' ';
    } else {
      // Unescaped bytes from 0x80 up pass, so a host may hold plain UTF-8; a space or '/' is
      // refused.
      if ((part == Part::Host || part == Part::Zone) && c < 0x80 && shouldEscape(c, part)) {
        return fail(errorf("invalid character {} in host name", text::quote(s.substr(i, 1))));
      }
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

Result<URL> parse(std::string_view raw) {
  // The fragment goes first because a '?', '/' or ':' after the '#' is part of it and must not
  // steer the rest of the parse.
  auto hash = raw.find('#');
  auto beforeHash = raw.substr(0, hash);
  auto u = parseNoFragment(beforeHash);
  if (!u) return fail(parseError(beforeHash, u.error()));
  if (hash != std::string_view::npos) {
    auto frag = unescape(raw.substr(hash + 1), Part::Fragment);
    if (!frag) return fail(parseError(raw, frag.error()));
    u->fragment = std::move(*frag);
  }
  return u;
}

std::string URL::hostname() const {
  std::string_view h = host;
  // In "[::1]" the last colon is followed by "1]", which is no port, so only the brackets come off
  // and "::1" remains. "[::1]:80" loses ":80" first.
  auto colon = h.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(h.substr(colon))) {
    h = h.substr(0, colon);
  }
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string URL::port() const {
  std::string_view h = host;
  auto colon = h.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(h.substr(colon))) {
    return std::string(h.substr(colon + 1));
  }
  return "";
}

std::string URL::escapedPath() const {
  // The written form is used only while it still decodes to path, so a path changed on its own is
  // escaped afresh. It preserves differences that decoding loses: "/a%2Fb" and "/a/b" have the
  // same decoded path.
  if (!rawPath.empty() && validEncodedPath(rawPath)) {
    auto p = unescape(rawPath, Part::Path);
    if (p && *p == path) return rawPath;
  }
  // Without this, escape() would turn the star into "%2A".
  if (path == "*") return path;
  return escape(path, Part::Path);
}

namespace {

std::string render(const URL& u, std::optional<std::string_view> userinfo) {
  std::string out;
  if (!u.scheme.empty()) {
    out += u.scheme;
    out += ':';
  }
  if (!u.opaque.empty()) {
    out += u.opaque;
  } else {
    if (!u.scheme.empty() || !u.host.empty() || userinfo) {
      if (!u.host.empty() || !u.path.empty() || userinfo) out += "//";
      if (userinfo) {
        out += *userinfo;
        out += '@';
      }
      out += escape(u.host, Part::Host);
    }
    auto path = u.escapedPath();
    if (!path.empty() && path[0] != '/' && !u.host.empty()) out += '/';
    if (out.empty()) {
      // A relative path whose first segment holds a colon would read as a scheme.
      auto segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (u.forceQuery || !u.rawQuery.empty()) {
    out += '?';
    out += u.rawQuery;
  }
  if (u.fragment && !u.fragment->empty()) {
    out += '#';
    out += escape(*u.fragment, Part::Fragment);
  }
  return out;
}

}  // namespace

std::string URL::string() const {
  if (!userinfo) return render(*this, std::nullopt);
  return render(*this, std::string_view(*userinfo));
}

std::string URL::redacted() const {
  if (!userinfo) return render(*this, std::nullopt);
  auto colon = userinfo->find(':');
  if (colon == std::string::npos) return render(*this, std::string_view(*userinfo));
  // The joined string is a temporary that outlives the call, so the view render() takes of it
  // stays valid.
  return render(*this, userinfo->substr(0, colon) + ":***");
}

std::string masked(std::string_view raw) {
  auto u = parse(raw);
  if (u && u->userinfo && u->userinfo->find(':') != std::string::npos) return u->redacted();
  return std::string(raw);
}

bool isLoopbackHost(std::string_view hostname) {
  return hostname == "localhost" || hostname == "127.0.0.1" || hostname == "::1";
}

Result<URL> resolve(const URL& base, std::string_view ref) {
  URL r = QEL_TRY(parse(ref));
  URL u = r;
  if (r.scheme.empty()) u.scheme = base.scheme;
  // A reference with its own scheme or authority takes nothing more from the base; only its dot
  // segments are removed.
  if (!r.scheme.empty() || !r.host.empty() || r.userinfo) {
    QEL_CHECK(setPath(u, resolvePath(r.escapedPath(), "")));
    return u;
  }
  if (!r.opaque.empty()) {
    u.userinfo.reset();
    u.host.clear();
    u.path.clear();
    u.rawPath.clear();
    return u;
  }
  if (r.path.empty() && !r.forceQuery && r.rawQuery.empty()) {
    u.rawQuery = base.rawQuery;
    if (!r.fragment || r.fragment->empty()) u.fragment = base.fragment;
  }
  u.host = base.host;
  u.userinfo = base.userinfo;
  // Joining the escaped forms keeps "%2F" from being taken for a separator.
  QEL_CHECK(setPath(u, resolvePath(base.escapedPath(), r.escapedPath())));
  return u;
}

}  // namespace qel::url
