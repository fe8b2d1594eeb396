// A successful answer that holds only white space ends the same way at every size: a body of
// a megabyte or more is checked on a second thread while it arrives, and that thread must be
// gone before the body is, on this way out too (the sanitizers catch it reading freed memory).

#include <httplib.h>

#include "e2e/harness.hpp"

namespace qel::e2e {
namespace {

struct Request {
  const char* name;
  std::vector<std::string> args;
  const char* pathPrefix;
};

const Request kRequests[] = {
    {"view", {"ls"}, "/api/v1/views/"},
    {"workspace list", {"ls", "-w", "team"}, "/api/v1/workspaces"},
    {"task", {"show", "1"}, "/api/v1/tasks/"},
};

std::string gzip(const std::string& text) {
  std::string packed;
  httplib::detail::gzip_compressor().compress(text.data(), text.size(), true,
                                              [&packed](const char* d, size_t n) {
                                                packed.append(d, n);
                                                return true;
                                              });
  return packed;
}

class BlankAnswers : public E2ETest {
 protected:
  RunResult answer(const Request& r, const std::string& blank, const std::string& framing) {
    devserver::Injection in;
    in.pathPrefix = r.pathPrefix;
    in.status = 200;
    // Not a type the server would compress on its own: the body goes out as given.
    in.contentType = "application/octet-stream";
    in.body = blank;
    if (framing == "chunked") in.chunked = true;
    if (framing == "gzip") {
      in.body = gzip(blank);
      in.headers = {{"Content-Encoding", "gzip"}};
    }
    server->inject(in);
    return run(r.args);
  }
};

TEST_F(BlankAnswers, EndAsASmallOneDoesAtEverySize) {
  constexpr std::size_t kMiB = 1u << 20;
  for (const auto& r : kRequests) {
    SCOPED_TRACE(r.name);
    const RunResult small = answer(r, "", "length");
    if (std::string_view(r.name) == "view") {
      EXPECT_EQ(small.err, "qel ls: unexpected task list: unexpected end of JSON input\n");
    }
    EXPECT_EQ(small.code, 1) << small.err;
    for (std::size_t size : {kMiB - 1, kMiB, 8 * kMiB}) {
      std::string blank;
      while (blank.size() < size) blank += " \n\t\r";
      blank.resize(size);
      for (std::string framing : {"length", "chunked", "gzip"}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, " + framing);
        const RunResult big = answer(r, blank, framing);
        EXPECT_EQ(big.code, small.code);
        EXPECT_EQ(big.out, small.out);
        EXPECT_EQ(big.err, small.err);
      }
    }
  }
}

}  // namespace
}  // namespace qel::e2e
