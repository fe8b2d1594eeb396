#pragma once
// URLs as the program needs them: parsing by the generic URL rules (scheme, optional
// authority, path, query, fragment; what the user configures is judged by them), percent-escaping,
// and resolving a redirect's Location against the request URL.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qel::url {

// Where a text is escaped or unescaped; each part of a URL allows other bytes unescaped.
enum class Part { Host, Zone, Path, PathSegment, UserPassword, QueryComponent, Fragment };

// Percent-escapes the bytes the part does not allow, with upper-case hex; in a query
// component a space becomes '+'.
std::string escape(std::string_view s, Part part);

// Undoes escape; fails on a malformed %-escape (and, for a host, on bytes a host cannot hold).
Result<std::string> unescape(std::string_view s, Part part);

struct URL {
  std::string scheme;  // lower-cased; empty for a reference without one
  std::string opaque;  // "scheme:opaque" without "//"
  // The user information before '@', still escaped as written; absent without '@'.
  std::optional<std::string> userinfo;
  std::string host;     // unescaped, with ":port" and the brackets of an IPv6 literal
  std::string path;     // unescaped
  std::string rawPath;  // the path as written, still escaped
  std::string rawQuery;
  bool forceQuery = false;              // a '?' with nothing after it
  std::optional<std::string> fragment;  // unescaped; absent without '#'

  // The host without port and without the brackets of an IPv6 literal.
  std::string hostname() const;
  // The digits after the host's last ':', empty when there are none.
  std::string port() const;
  // The path in escaped form: as written when that is a valid escaping, else escaped anew.
  std::string escapedPath() const;
  // The URL as text, each part escaped as it needs.
  std::string string() const;
  // string() with a password in the user information replaced by "***": safe for messages.
  std::string redacted() const;
};

// Parses an absolute URL or a relative reference. A text without a scheme gives an empty
// scheme. Failures read like "parse \"http://a b\": invalid character \" \" in host name".
Result<URL> parse(std::string_view raw);

// A URL as it may appear in a message or on screen: with a password masked ("u:***@");
// a text without one, or that does not parse, as it is.
std::string masked(std::string_view raw);

// Whether plain http may go to this host (a hostname() without brackets or port): localhost,
// 127.0.0.1 or ::1, by name as written.
bool isLoopbackHost(std::string_view hostname);

// The URL a reference (a redirect's Location: absolute, "//host/...", "/path" or
// "relative") points to, seen from base; dot segments are removed.
Result<URL> resolve(const URL& base, std::string_view ref);

}  // namespace qel::url
