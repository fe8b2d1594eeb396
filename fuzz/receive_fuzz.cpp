// The whole receive path: an answer handed over in fuzzed pieces through the transports'
// body handling (checked on a second thread once a success reaches a megabyte), Client::Do,
// and on through a command to what it prints. Every request of the run gets the same answer.
//
// Property: a command ends exactly as it does when the same body arrives whole with nothing
// checking it on the way (same exit code, same output, same error lines), at every size and
// cut, compressed or not; and no sanitizer report.
//
// Input: byte 0 the command; byte 1 the status; byte 2 how the body comes (bit 0: its length
// announced, bit 1: gzip); bytes 3-4 a repeat count (big-endian); then, split at NUL bytes, a
// head, a unit repeated that many times, a tail, and the sizes of the pieces it arrives in
// (each byte one piece of (byte + 1) * 1021 bytes, the list cycled). The body is capped at
// 9 MiB.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/transport.hpp"
#include "base/io.hpp"
#include "cli/cli.hpp"
#include "fuzz_support.hpp"

using namespace qel;
using fuzz::require;

namespace {

constexpr std::size_t kMaxBody = 9u << 20;

const std::vector<std::vector<std::string>> kCommands = {
    {"ls"},
    {"ls", "--json"},
    {"ls", "--json", "-s", "open"},
    {"ls", "-s", "open,done"},
    {"ls", "--upcoming"},
    {"ls", "--json", "--upcoming"},
    {"ls", "--tag", "home"},
    {"ls", "--json", "-w", "team"},
    {"ls", "--list", "-q", "x"},
    {"show", "1"},
    {"show", "--json", "1"},
    {"tag", "ls", "-w", "team"},
};

const int kStatuses[] = {200, 201, 204, 200, 400, 404, 409, 422, 500, 200};

struct Answer {
  int status = 200;
  bool announced = false;  // a Content-Length the body is read against
  bool gzip = false;
  std::string body;        // as sent, compressed when gzip
  std::vector<std::size_t> pieces;
};

std::string compress(std::string_view text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The answer's body arriving: through inflation when compressed, piece by piece as the
// schedule cuts it, into the same Body the real transports fill.
class PiecewiseTransport final : public api::Transport {
 public:
  PiecewiseTransport(const Answer& a, bool follow) : a_(a), follow_(follow) {}

  Result<api::HttpResponse> send(const api::HttpRequest& req) override {
    api::transport::Body body;
    body.reset(req.maxBody, follow_ ? req.follow : nullptr);
    const bool success = a_.status >= 200 && a_.status < 300;
    body.expect(success, a_.announced && !a_.gzip ? std::optional(a_.body.size()) : std::nullopt);
    std::vector<std::size_t> cuts = follow_ ? a_.pieces : std::vector<std::size_t>{a_.body.size()};
    if (cuts.empty()) cuts.push_back(a_.body.size());
    if (a_.gzip) {
      inflateBody(body, cuts);
    } else {
      std::size_t at = 0;
      for (std::size_t i = 0; at < a_.body.size(); ++i) {
        std::size_t n = std::min(std::max<std::size_t>(cuts[i % cuts.size()], 1), a_.body.size() - at);
        if (!body.append(a_.body.data() + at, n)) break;
        at += n;
      }
    }
    return api::HttpResponse{a_.status, body.take()};
  }

 private:
  void inflateBody(api::transport::Body& body, const std::vector<std::size_t>& cuts) {
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(a_.body.data()));
    z.avail_in = static_cast<uInt>(a_.body.size());
    std::string out;
    for (std::size_t i = 0;; ++i) {
      out.assign(std::max<std::size_t>(cuts[i % cuts.size()], 1), '\0');
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      std::size_t n = out.size() - z.avail_out;
      if (n > 0 && !body.append(out.data(), n)) break;
      if (rc != Z_OK) break;
    }
    inflateEnd(&z);
  }

  const Answer& a_;
  bool follow_;
};

struct Ending {
  int code = 0;
  std::string out, err;
  bool operator==(const Ending&) const = default;
};

Ending run(const std::vector<std::string>& args, std::shared_ptr<api::Transport> transport) {
  auto out = std::make_shared<io::StringWriter>();
  auto err = std::make_shared<io::StringWriter>();
  cli::Env env;
  env.Stdin = std::make_shared<io::StringReader>("");
  env.Stdout = out;
  env.Stderr = err;
  env.Getenv = [](std::string_view key) -> std::string {
    if (key == "QEL_URL") return "http://127.0.0.1:9";
    if (key == "QEL_TOKEN") return "qel_pat_fuzz";
    if (key == "HOME" || key == "XDG_CONFIG_HOME") return "/nonexistent-qel-fuzz";
    return "";
  };
  env.GOOS = "linux";
  env.HideInput = [] { return std::function<void()>(); };
  env.HTTPClient = std::move(transport);
  Ending e;
  e.code = cli::Run(args, std::move(env));
  e.out = out->str();
  e.err = err->str();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const auto& args = kCommands[data[0] % kCommands.size()];
  Answer a;
  a.status = kStatuses[data[1] % std::size(kStatuses)];
  a.announced = (data[2] & 1) != 0;
  a.gzip = (data[2] & 2) != 0;
  const std::size_t repeat = static_cast<std::size_t>(data[3]) << 8 | data[4];
  auto parts = fuzz::splitNul(std::string_view(reinterpret_cast<const char*>(data) + 5, size - 5));
  parts.resize(std::max<std::size_t>(parts.size(), 4));

  std::string body = parts[0];
  for (std::size_t i = 0; i < repeat && body.size() < kMaxBody && !parts[1].empty(); ++i) {
    body += parts[1];
  }
  body += parts[2];
  if (body.size() > kMaxBody) body.resize(kMaxBody);
  for (unsigned char c : parts[3]) a.pieces.push_back((static_cast<std::size_t>(c) + 1) * 1021);
  a.body = a.gzip ? compress(body) : std::move(body);

  const Ending piecewise = run(args, std::make_shared<PiecewiseTransport>(a, true));
  const Ending whole = run(args, std::make_shared<PiecewiseTransport>(a, false));
  require(piecewise == whole, "an answer ends the same however it arrives",
          "piecewise: " + std::to_string(piecewise.code) + " " + piecewise.err.substr(0, 300) +
              "\nwhole: " + std::to_string(whole.code) + " " + whole.err.substr(0, 300));
  return 0;
}
