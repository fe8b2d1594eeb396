#pragma once
// Reading a long task list in two halves at once. Only the files of this folder include it.

#include <cstddef>
#include <future>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/error.hpp"
#include "base/json/json.hpp"

namespace qel::views {

// Below this many bytes of tasks a second thread costs more than it saves.
inline constexpr std::size_t kParallelFromBytes = 1u << 20;

// Runs first(alone) on this thread and second() on another at the same time, alone false; with
// no thread to be had, first(true) only, which then does all the work. The error is first's,
// else second's, as a single pass would give.
template <class First, class Second>
Result<void> atOnce(First first, Second second) {
  std::future<Result<void>> later;
  try {
    later = std::async(std::launch::async, second);
  } catch (const std::system_error&) {
    return first(true);
  }
  auto done = first(false);
  auto rest = later.get();
  QEL_CHECK(done);
  return rest;
}

// Reads a task list with read(cursor, item, stop, out), which goes on from item while items
// start before stop (null: to the end). A long list is read in two halves split near its
// middle byte without indexing it first: into first from the start on this thread, into second
// on another from the first task after the split. The error is the first in order, as a single
// pass would give.
template <class Out, class Read>
Result<void> inHalves(const json::Value& data, Out& first, Out& second, Read read) {
  const std::string_view whole = data.raw();
  json::Cursor c(data);
  json::Value item;
  if (whole.size() < kParallelFromBytes || std::thread::hardware_concurrency() < 2) {
    return c.nextItem(item) ? read(c, item, nullptr, first) : Result<void>{};
  }
  // The other thread first skips to the split, at about a seventh of the cost of reading
  // what it skips: the split sits a little after the middle so that both finish together.
  const char* mid = whole.data() + whole.size() / 2 + whole.size() / 28;
  return atOnce(
      [&](bool alone) {
        return c.nextItem(item) ? read(c, item, alone ? nullptr : mid, first) : Result<void>{};
      },
      [&]() -> Result<void> {
        json::Cursor from(data);
        json::Value v;
        while (from.nextItem(v)) {
          if (v.begin() >= mid) return read(from, v, nullptr, second);
        }
        return {};
      });
}

}  // namespace qel::views
