#include "base/url.hpp"

#include <gtest/gtest.h>

namespace qel::url {
namespace {

struct Parsed {
  std::string raw;
  std::string scheme, host, hostname, port, path, rawQuery;
};

TEST(UrlParse, Parts) {
  for (const auto& c : std::vector<Parsed>{
           {"HTTPS://Example.com:8443/a%20b/?x=1&y", "https", "Example.com:8443", "Example.com",
            "8443", "/a b/", "x=1&y"},
           {"http://localhost:8080", "http", "localhost:8080", "localhost", "8080", "", ""},
           {"http://127.0.0.1/", "http", "127.0.0.1", "127.0.0.1", "", "/", ""},
           {"http://[::1]:9000/api", "http", "[::1]:9000", "::1", "9000", "/api", ""},
           {"http://[::1]", "http", "[::1]", "::1", "", "", ""},
           {"https://u:p%40ss@h.example/x", "https", "h.example", "h.example", "", "/x", ""},
           {"https://ex%C3%A9.com/", "https", "exé.com", "exé.com", "", "/", ""},
           {"https://h:/", "https", "h:", "h", "", "/", ""},
           {"http://h:65535", "http", "h:65535", "h", "65535", "", ""},
           {"http://h:000000000080/", "http", "h:000000000080", "h", "000000000080", "/", ""},
           {"example.com/api", "", "", "", "", "example.com/api", ""},
           {"//h.example/p", "", "h.example", "h.example", "", "/p", ""},
           {"/abs?q", "", "", "", "", "/abs", "q"},
           {"", "", "", "", "", "", ""},
       }) {
    auto u = parse(c.raw);
    ASSERT_TRUE(u) << c.raw << ": " << u.error()->message();
    EXPECT_EQ(u->scheme, c.scheme) << c.raw;
    EXPECT_EQ(u->host, c.host) << c.raw;
    EXPECT_EQ(u->hostname(), c.hostname) << c.raw;
    EXPECT_EQ(u->port(), c.port) << c.raw;
    EXPECT_EQ(u->path, c.path) << c.raw;
    EXPECT_EQ(u->rawQuery, c.rawQuery) << c.raw;
  }
}

TEST(UrlParse, OpaqueAndUserinfo) {
  auto u = parse("localhost:8080");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "localhost");
  EXPECT_EQ(u->opaque, "8080");
  EXPECT_EQ(u->host, "");

  u = parse("https://user:secret@h/x#frag%20ment");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->userinfo, "user:secret");
  EXPECT_EQ(u->fragment, "frag ment");
  EXPECT_EQ(u->redacted(), "https://user:***@h/x#frag%20ment");
  EXPECT_FALSE(parse("https://h/")->userinfo);
}

TEST(UrlParse, Failures) {
  struct Case {
    std::string raw, error;
  };
  for (const auto& c : std::vector<Case>{
           {"http://exa mple.com",
            R"(parse "http://exa mple.com": invalid character " " in host name)"},
           {"http://%41.com/", R"(parse "http://%41.com/": invalid URL escape "%41")"},
           {"http://h%zz/", R"(parse "http://h%zz/": invalid URL escape "%zz")"},
           {"http://h/a%2", R"(parse "http://h/a%2": invalid URL escape "%2")"},
           {"http://h:80x/", R"(parse "http://h:80x/": invalid port ":80x" after host)"},
           {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
           {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
           {"http://h/\x01", R"(parse "http://h/\x01": net/url: invalid control character in URL)"},
           {"http://h/\x7f", R"(parse "http://h/\x7f": net/url: invalid control character in URL)"},
           {"https://h\n.example",
            R"(parse "https://h\n.example": net/url: invalid control character in URL)"},
           {"://x", R"(parse "://x": missing protocol scheme)"},
           {"1http://x", R"(parse "1http://x": first path segment in URL cannot contain colon)"},
           {"http://a b@h/", R"(parse "http://a b@h/": net/url: invalid userinfo)"},
           {"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
       }) {
    auto u = parse(c.raw);
    ASSERT_FALSE(u) << c.raw;
    EXPECT_EQ(u.error()->message(), c.error);
  }
  // Ports past 16 bits, which a transport would otherwise wrap to another one.
  for (const std::string host : {"127.0.0.1", "[::1]"}) {
    for (const std::string port : {"65536", "103837", "999999999999"}) {
      const std::string raw = "http://" + host + ":" + port + "/x";
      auto u = parse(raw);
      ASSERT_FALSE(u) << raw;
      EXPECT_EQ(u.error()->message(), "parse \"" + raw + "\": invalid port \":" + port +
                                          "\" after host: ports go up to 65535");
    }
  }
}

TEST(UrlString, RoundTripsAndEscapesThePath) {
  struct Case {
    std::string raw, text;
  };
  for (const auto& c : std::vector<Case>{
           {"https://h.example:8443/a/b?x=1", "https://h.example:8443/a/b?x=1"},
           {"HTTP://H/", "http://H/"},
           {"http://h/a b", "http://h/a%20b"},
           {"http://h/%2F%3F", "http://h/%2F%3F"},
           {"http://h/é", "http://h/%C3%A9"},
           {"http://[::1]:80/x?", "http://[::1]:80/x?"},
           {"https://u:p@h/", "https://u:p@h/"},
       }) {
    auto u = parse(c.raw);
    ASSERT_TRUE(u) << c.raw;
    EXPECT_EQ(u->string(), c.text) << c.raw;
  }
}

TEST(UrlResolve, RedirectLocations) {
  auto base = parse("http://a.example:8080/b/c/d;p?q");
  ASSERT_TRUE(base);
  struct Case {
    std::string ref, want;
  };
  for (const auto& c : std::vector<Case>{
           {"https://other.example/x", "https://other.example/x"},
           {"HTTPS://Other.example", "https://Other.example"},
           {"//other.example/y?z", "http://other.example/y?z"},
           {"/abs", "http://a.example:8080/abs"},
           {"/abs/../z/./w", "http://a.example:8080/z/w"},
           {"g", "http://a.example:8080/b/c/g"},
           {"./g/", "http://a.example:8080/b/c/g/"},
           {"../g", "http://a.example:8080/b/g"},
           {"../../../../g", "http://a.example:8080/g"},
           {"..", "http://a.example:8080/b/"},
           {"?y", "http://a.example:8080/b/c/d;p?y"},
           {"", "http://a.example:8080/b/c/d;p?q"},
           {"g#s", "http://a.example:8080/b/c/g#s"},
           {"g%20h", "http://a.example:8080/b/c/g%20h"},
       }) {
    auto r = resolve(*base, c.ref);
    ASSERT_TRUE(r) << c.ref << ": " << r.error()->message();
    EXPECT_EQ(r->string(), c.want) << c.ref;
  }
  auto bad = resolve(*base, "http://bad host/");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error()->message(),
            R"(parse "http://bad host/": invalid character " " in host name)");
}

TEST(UrlEscape, Parts) {
  EXPECT_EQ(escape("a b/c?d;e,f:g@h$&+=~", Part::PathSegment), "a%20b%2Fc%3Fd%3Be%2Cf:g@h$&+=~");
  EXPECT_EQ(escape("a b/c?d", Part::Path), "a%20b/c%3Fd");
  EXPECT_EQ(escape("a b&c=d+é", Part::QueryComponent), "a+b%26c%3Dd%2B%C3%A9");
  EXPECT_EQ(unescape("a+b%26%C3%A9", Part::QueryComponent).value(), "a b&é");
  EXPECT_EQ(unescape("a+b", Part::Path).value(), "a+b");
  EXPECT_FALSE(unescape("%G0", Part::Path));
}

}  // namespace
}  // namespace qel::url
