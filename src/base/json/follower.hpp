#pragma once
// Checking a body while it arrives.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json/shape.hpp"
#include "base/json/value.hpp"

namespace qel::json {

// Told, on the follower's thread, of the elements of one array member of the root object as
// the check passes them, so that they are read while the rest of the text still arrives.
class Elements {
 public:
  // The member's array opens; at most room bytes of the text are to come from there. Whatever
  // was told before no longer holds (a check that starts again tells it all again).
  virtual void opened(std::size_t room) = 0;
  // What each element is judged against as it is checked; null: none.
  virtual const Shape* shape() const = 0;
  // One element of it, checked; fits: whether it has the shape.
  virtual void element(const Value& v, bool fits) = 0;
  // The array has closed: it is all of array.
  virtual void closed(const Value& array) = 0;
  // The member came again, or its value is no array: what was told does not hold.
  virtual void dropped() = 0;
  // A little of the reader's own work: on the check's thread while it waits for more of the
  // text, and on the writer's while it waits for the check to end, so it may be asked on one
  // thread while elements are told on the other. False when there is none to do now.
  virtual bool idle() = 0;

 protected:
  ~Elements() = default;
};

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

  // Before start: the elements of the root's array member of this name (ASCII case aside, as
  // records read their members) go to elements as they are checked.
  void each(std::string_view member, Elements& elements);
  // Starts checking the text being written at data, in storage of room bytes. False when no
  // thread is to be had, or the machine has a single core (checking afterwards costs the same
  // there).
  bool start(const char* data, std::size_t room);
  bool started() const;
  // The first size bytes of the text are written.
  void grow(std::size_t size);
  // Ends the check and drops it: before the storage moves or is freed.
  void stop();
  // Once the text is whole: waits for the check, the reader working meanwhile, and gives
  // what parse(text, members) would, when the check followed this very text; nothing when it
  // did not (not started, stopped, or other storage).
  std::optional<Result<Value>> finish(std::string_view text, std::vector<Value::Member>& members);

 private:
  struct State;
  std::size_t step_;
  std::string_view member_;
  Elements* elements_ = nullptr;
  std::unique_ptr<State> s_;
};

}  // namespace qel::json
