#include "api/problem.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/text.hpp"

namespace qel::api {

namespace {

// Numbers decode to doubles; one too large for a double makes the whole body unreadable.
Result<double> toDouble(std::string_view raw) {
  // strtod needs a terminated string, which a view does not promise.
  std::string z(raw);
  double d = std::strtod(z.c_str(), nullptr);
  // Only overflow is an error: 1e999 becomes infinity and fails, while 1e-999 underflows to 0 and
  // passes.
  if (std::isinf(d)) return fail(errorf("number {} out of range", raw));
  return d;
}

// A double in its shortest form: the shortest digits that read back to the same value, in
// exponent form below 1e-4 and from 1e+06 on (1e+06, 0.5, 3, 1.5e-05).
std::string formatDouble(double d) {
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  if (std::isnan(d)) return "NaN";
  std::array<char, 64> buf{};
  // Without a precision argument to_chars writes the fewest digits that read back to the same
  // double.
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));

  // Splits the scientific text into sign, bare digits and exponent: -1234.5 arrives as
  // "-1.2345e+03" and leaves "-", "12345" and 3. Both layouts below are built from these three.
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  auto expText = sci.substr(e + 1);
  // from_chars accepts a leading minus but not a plus.
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);
  // The sign is already in out, so negative zero prints as "-0".
  if (digits == "0") return out + "0";

  auto nd = static_cast<int>(digits.size());
  // Exponent form with at least two exponent digits: 1234567 has exponent 6 and gives
  // "1.234567e+06", and 0.00001 gives "1e-05".
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    int ax = exp < 0 ? -exp : exp;
    if (ax < 10) out += '0';
    out += std::to_string(ax);
    return out;
  }
  // Places the point among the digits. 0.00015 has dp -3, so three zeros go before "15"; 1500 has
  // dp 4 and two digits, so two zeros follow "15"; 12.5 has dp 2, so "125" is split after "12".
  int dp = exp + 1;  // digits before the decimal point
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dp), '0');
    out += digits;
  } else if (dp >= nd) {
    out += digits;
    out.append(static_cast<std::size_t>(dp - nd), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(dp));
    out += '.';
    out.append(digits, static_cast<std::size_t>(dp));
  }
  return out;
}

// Every number inside v must fit a double, as it must for the decoded form errorText prints.
Result<void> checkNumbers(const json::Value& v) {
  // Recurses through lists and objects, since a number at any depth counts; strings, booleans and
  // null pass.
  switch (v.kind()) {
    case json::Value::Kind::Number:
      QEL_CHECK(toDouble(v.raw()));
      return {};
    case json::Value::Kind::Array:
      return v.forEachItem([](std::size_t, const json::Value& item) { return checkNumbers(item); });
    case json::Value::Kind::Object:
      return v.forEachMember(
          [](std::string_view, const json::Value& m) { return checkNumbers(m); });
    default:
      return {};
  }
}

}  // namespace

// Nested values are flattened without brackets: ["a",["b","c"]] gives "a, b, c". Where a value
// cannot be decoded or walked, its raw JSON text stands in, so the caller gets a text rather than
// an error.
std::string errorText(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::String: {
      auto s = v.asString();
      return s ? *s : std::string(v.raw());
    }
    case json::Value::Kind::Array: {
      std::string out;
      bool first = true;
      auto r = v.forEachItem([&](std::size_t, const json::Value& item) -> Result<void> {
        // A flag rather than a test for empty output, because an empty first item still needs its
        // separator: ["","a"] gives ", a".
        if (!first) out += ", ";
        first = false;
        out += errorText(item);
        return {};
      });
      if (!r) return std::string(v.raw());
      return out;
    }
    case json::Value::Kind::Object: {
      // Decoded into a map: keys in byte order, a later duplicate wins.
      std::map<std::string, json::Value> members;
      auto r = v.forEachMember([&](std::string_view k, const json::Value& m) -> Result<void> {
        members.insert_or_assign(std::string(k), m);
        return {};
      });
      if (!r) return std::string(v.raw());
      std::string out;
      for (const auto& [k, m] : members) {
        // Here the emptiness test is enough, as each entry adds at least ": ".
        // {"b":1,"a":[true,null]} gives "a: true, <nil>; b: 1".
        if (!out.empty()) out += "; ";
        out += k;
        out += ": ";
        out += errorText(m);
      }
      return out;
    }
    case json::Value::Kind::Number: {
      auto d = toDouble(v.raw());
      return d ? formatDouble(*d) : std::string(v.raw());
    }
    case json::Value::Kind::Bool:
      return std::string(v.raw());
    case json::Value::Kind::Null:
      return "<nil>";
  }
  return std::string(v.raw());
}

// The service's texts are made visible here, each a line of its own, so that a title cannot
// add lines or terminal controls to the message; the line breaks between field errors are
// the message's own.
std::string Problem::message() const {
  std::string out = text::visible(Title);
  // Status is 64 bits wide and comes from the body. Without the range check, narrowing could turn
  // 4294967700 into 404 and print the phrase of a status that was not sent.
  if (out.empty() && Status >= INT_MIN && Status <= INT_MAX) {
    out = reasonPhrase(static_cast<int>(Status));
  }
  // A status without a reason phrase still names something.
  if (out.empty()) out = fmt::format("HTTP {}", Status);
  // Compares the texts as sent, before they are made visible.
  if (!Detail.empty() && Detail != Title) {
    out += ": ";
    out += text::visible(Detail);
  }
  if (Errors) {
    for (const auto& [key, raw] : *Errors) {
      out += "\n  ";
      out += text::visible(key);
      out += ": ";
      auto v = json::parse(raw);
      // visible() runs after errorText because decoding turns escapes such as \n into real control
      // characters. An entry that does not parse is shown as stored.
      out += text::visible(v ? errorText(*v) : raw);
    }
  }
  return out;
}

void Problem::writeJSON(json::Writer& w) const {
  w.beginObject();
  w.key("type").string(Type);
  w.key("title").string(Title);
  w.key("status").integer(Status);
  w.key("detail").string(Detail);
  w.key("code").string(Code);
  w.key("errors");
  if (Errors) {
    w.beginObject();
    // raw() takes the stored text as JSON, so whoever fills Errors must supply valid JSON. Entries
    // come out in the map's key order, not the order they were sent in.
    for (const auto& [key, raw] : *Errors) w.key(key).raw(raw);
    w.endObject();
  } else {
    w.null();
  }
  w.key("current_lock_version");
  if (CurrentLockVersion) {
    w.integer(*CurrentLockVersion);
  } else {
    w.null();
  }
  w.endObject();
}

// Members with other names are skipped. On an error p may already hold the members read before it.
Result<void> read(const json::Value& v, Problem& p) {
  return json::readObject(v, [&](std::string_view k, const json::Value& m) -> Result<void> {
    if (json::keyIs(k, "type")) return json::read(m, p.Type);
    if (json::keyIs(k, "title")) return json::read(m, p.Title);
    if (json::keyIs(k, "status")) return json::read(m, p.Status);
    if (json::keyIs(k, "detail")) return json::read(m, p.Detail);
    if (json::keyIs(k, "code")) return json::read(m, p.Code);
    if (json::keyIs(k, "current_lock_version")) return json::read(m, p.CurrentLockVersion);
    if (json::keyIs(k, "errors")) {
      // A null also discards what an earlier "errors" member added. An empty object differs from
      // null: it leaves an empty map, which writeJSON puts out as {}.
      if (m.isNull()) {
        p.Errors.reset();
        return {};
      }
      if (m.kind() != json::Value::Kind::Object)
        return json::wrongKind(m, json::Value::Kind::Object);
      // A second "errors" member adds to the first, as decoding into a map does.
      if (!p.Errors) p.Errors.emplace();
      return m.forEachMember([&](std::string_view key, const json::Value& e) -> Result<void> {
        // Checked before storing, so an entry with a number out of range fails the whole read
        // instead of surfacing later in message().
        QEL_CHECK(checkNumbers(e));
        p.Errors->insert_or_assign(std::string(key), std::string(e.raw()));
        return {};
      });
    }
    return {};
  });
}

// A plain search through a short table. Statuses not listed, such as 306 or 599, give an empty
// view, on which message() falls back to "HTTP N". The views point at string literals and stay
// valid for the whole run.
std::string_view reasonPhrase(int status) {
  static constexpr std::pair<int, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return "";
}

}  // namespace qel::api
