#pragma once
// A response envelope of megabytes, for the transport tests of both systems: large enough to
// be checked while it arrives.

#include <string>

namespace qel::testing {

struct LargeEnvelope {
  std::string data;  // the envelope's data, as sent
  std::string good;  // the envelope
  std::string bad;   // the envelope with a fault half-way: a character after a key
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
  return e;
}

}  // namespace qel::testing
