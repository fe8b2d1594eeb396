#pragma once
// A response envelope of megabytes, for the transport tests of both systems: large enough to
// be checked while it arrives.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/client.hpp"
#include "base/json/json.hpp"

namespace qel::testing {

struct LargeEnvelope {
  std::string data;       // the envelope's data, as sent
  std::string good;       // the envelope
  std::string bad;        // the envelope with a fault half-way: a character after a key
  std::string truncated;  // the envelope without its last byte
};

inline LargeEnvelope largeEnvelope() {
  LargeEnvelope e;
  e.data = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) e.data += ',';
    e.data += R"({"id":"t)" + std::to_string(i) + R"(","n":[1.5e3,true,null],"s":"\u00e9\""})";
  }
  e.data += "]";
  e.good = R"({"data":)" + e.data + R"(,"meta":{"page":1}})";
  e.bad = e.good;
  e.bad.replace(e.bad.find(R"("id":"t20000")"), 4, R"("id"!)");
  e.truncated = e.good.substr(0, e.good.size() - 1);
  return e;
}

// Fetches each of the envelope's texts with get (GET /api/v1/views/list of a server that
// answers with the text given) and checks what came back: the good text reads as its data
// and meta, a fault in the others reads as the same fault in text checked afterwards.
inline void expectEachReadAsChecked(
    const LargeEnvelope& e, const std::function<Result<api::Envelope>(const std::string&)>& get) {
  ASSERT_GT(e.good.size(), 2u << 20);
  for (const std::string* text : {&e.good, &e.bad, &e.truncated}) {
    SCOPED_TRACE(text == &e.good ? "good" : text == &e.bad ? "bad" : "truncated");
    auto env = get(*text);
    if (text == &e.good) {
      ASSERT_TRUE(env) << env.error()->message();
      EXPECT_EQ(env->Data, e.data);
      EXPECT_EQ(env->Meta, R"({"page":1})");
      continue;
    }
    ASSERT_FALSE(env);
    auto want = json::parse(*text);
    ASSERT_FALSE(want);
    EXPECT_EQ(
        env.error()->message(),
        "unexpected response from GET /api/v1/views/list (HTTP 200): " + want.error()->message());
  }
}

}  // namespace qel::testing
