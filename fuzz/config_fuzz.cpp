// The configuration file as outside input: any bytes parse to values or to an error naming a
// line of the input; Load of a file holding the bytes agrees with Parse; and Encode of a URL
// and a token split from the input reads back through Parse as the same texts (invalid UTF-8
// as U+FFFD). The URL also goes through the URL parser, as settings do with it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/url.hpp"
#include "config/config.hpp"
#include "fuzz_support.hpp"

using namespace qel;
using fuzz::require;

namespace {

// Memory-backed where the system has it: the file is rewritten for every input.
std::filesystem::path scratchBase() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// A file of this process's own for the Load path, in a folder removed at exit.
struct Scratch {
  std::filesystem::path dir = scratchBase() / ("qel-config-fuzz-" + std::to_string(::getpid()));
  std::string file = (dir / "config.toml").string();
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& scratchFile() {
  static const Scratch scratch;
  return scratch.file;
}

void writeFile(const std::string& path, std::string_view content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "scratch file opens");
  require(std::fwrite(content.data(), 1, content.size(), f) == content.size(),
          "scratch file written");
  std::fclose(f);
}

// Invalid UTF-8 replaced by U+FFFD one decoding step at a time, as the quoting does.
std::string sanitized(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    if (text::decode(s, i) == text::kInvalid) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// "line N: ..." with N a line of the input.
void checkLineError(std::string_view msg, std::string_view in) {
  require(fuzz::startsWith(msg, "line "), "parse error names a line", msg);
  std::size_t colon = msg.find(": ");
  require(colon != std::string_view::npos && colon > 5, "line number then colon", msg);
  std::uint64_t n = 0;
  for (char c : msg.substr(5, colon - 5)) {
    require(c >= '0' && c <= '9', "line number is decimal", msg);
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  std::uint64_t lines = 1;
  for (char c : in) lines += c == '\n';
  require(n >= 1 && n <= lines, "line number within the input", msg);
  require(colon + 2 < msg.size(), "a reason follows the line number", msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  auto parsed = config::Parse(in);
  if (parsed) {
    for (const auto& [key, value] : *parsed) {
      require(!key.empty() && key.find_first_of(" \t[]\"'") == std::string::npos,
              "keys are non-empty and plain", key);
    }
  } else {
    checkLineError(parsed.error()->message(), in);
  }

  // Load reads the same bytes from a file: the same values, or the parse error after the
  // path.
  const std::string& path = scratchFile();
  writeFile(path, in);
  auto loaded = config::Load(path);
  if (parsed) {
    require(loaded.has_value(), "Load accepts what Parse accepts");
    auto url = parsed->find("url");
    auto token = parsed->find("token");
    require(loaded->url == (url == parsed->end() ? "" : url->second), "Load's url");
    require(loaded->token == (token == parsed->end() ? "" : token->second), "Load's token");
  } else {
    require(!loaded.has_value(), "Load refuses what Parse refuses");
    require(loaded.error()->message() == path + ": " + parsed.error()->message(),
            "Load's error is the path and the parse error", loaded.error()->message());
  }

  // Round trip of a pair split at the first NUL byte (or in the middle without one).
  std::size_t cut = in.find('\0');
  std::string_view urlIn =
      cut == std::string_view::npos ? in.substr(0, size / 2) : in.substr(0, cut);
  std::string_view tokenIn =
      cut == std::string_view::npos ? in.substr(size / 2) : in.substr(cut + 1);
  std::string encoded = config::Encode(urlIn, tokenIn);
  auto back = config::Parse(encoded);
  require(back.has_value(), "Encode's output parses",
          back ? "" : back.error()->message() + "\n" + encoded);
  require(back->size() == 2, "exactly url and token", encoded);
  require(back->at("url") == sanitized(urlIn), "url reads back", encoded);
  require(back->at("token") == sanitized(tokenIn), "token reads back", encoded);

  // The URL as settings and redirects see it.
  if (auto u = url::parse(urlIn)) {
    (void)u->hostname();
    (void)u->port();
    (void)u->escapedPath();
    (void)u->string();
    (void)u->redacted();
    (void)url::resolve(*u, tokenIn);
  }
  (void)url::unescape(tokenIn, url::Part::Host);
  (void)url::unescape(tokenIn, url::Part::QueryComponent);
  return 0;
}
