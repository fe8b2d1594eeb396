#pragma once
// Checking a body while it arrives.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/value.hpp"

namespace qel::json {

// Checks a text on a thread of its own while the text is being written into storage that does
// not move, so that a body of many megabytes has been checked by the time its last byte
// arrives rather than only afterwards. The result is what parse(text, members) gives.
class Follower {
 public:
  // When the check has caught up with the writing, it waits for this many more bytes (or the
  // end) before it goes on: a few hundred wake-ups for a body of many megabytes.
  static constexpr std::size_t kStep = 64u << 10;

  explicit Follower(std::size_t step = kStep);
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Starts checking the text being written at data. False when no thread is to be had, or
  // the machine has a single core (checking afterwards costs the same there).
  bool start(const char* data);
  bool started() const;
  // The first size bytes of the text are written.
  void grow(std::size_t size);
  // Ends the check and drops it: before the storage moves or is freed.
  void stop();
  // Once the text is whole: waits for the check and gives what parse(text, members) would,
  // when the check followed this very text; nothing when it did not (not started, stopped,
  // or other storage).
  std::optional<Result<Value>> finish(std::string_view text, std::vector<Value::Member>& members);

 private:
  struct State;
  std::size_t step_;
  std::unique_ptr<State> s_;
};

}  // namespace qel::json
