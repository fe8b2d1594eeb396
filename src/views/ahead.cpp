#include "views/ahead.hpp"

#include <new>
#include <thread>

#include "views/halves.hpp"

namespace qel::views {

namespace {

// Tasks read each time the check would wait: some tens of microseconds, so that the check
// goes on soon after more of the body is there.
constexpr std::size_t kBatch = 8;
// Room is made for a task every this many bytes of a list: more than any real list holds.
constexpr std::size_t kFewestBytes = 64;

template <class Item>
Result<void> readAll(const narrowing& n, Output out, const Item* from, const Item* to,
                     KeptTasks& into) {
  for (; from != to; ++from) QEL_CHECK(n.read(from->task, out, into, from->reads));
  return {};
}

}  // namespace

void ReadAhead::opened(std::size_t room) {
  std::lock_guard lock(reading_);
  room_ = room;
  items_.clear();
  told_.store(0);
  read_ = 0;
  kept_ = KeptTasks{};
  list_.reset();
  failed_.store(false);
  try {
    // Room for as many tasks as the list can hold, and for all of it kept: address space
    // only until written, where growing by doubling would touch it all twice.
    items_.reserve(room / kFewestBytes);
    if (out_ == Output::json && !by_.none()) kept_.copied.emplace().reserve(room);
  } catch (const std::bad_alloc&) {
    failed_.store(true);
  }
}

const json::Shape* ReadAhead::shape() const {
  // Unnarrowed JSON only judges its tasks: judged as they are checked, they need no reading.
  return out_ == Output::json && by_.none() ? &api::taskShape() : nullptr;
}

void ReadAhead::element(const json::Value& v, bool fits) {
  if (failed_.load()) return;
  if (items_.size() == items_.capacity()) {
    failed_.store(true);  // more tasks than bytes allow for: read whole
    return;
  }
  items_.push_back({v, fits});
  told_.store(items_.size());
}

void ReadAhead::closed(const json::Value& array) {
  list_ = array;
}

void ReadAhead::dropped() {
  failed_.store(true);
}

bool ReadAhead::idle() {
  std::unique_lock lock(reading_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const std::size_t told = told_.load();
  if (failed_.load() || read_ == told) return false;
  const Item* items = items_.data();
  try {
    for (std::size_t n = 0; n < kBatch && read_ < told; ++n) {
      if (!by_.read(items[read_].task, out_, kept_, items[read_].reads)) {
        failed_.store(true);  // its error is the whole list's to give
        return false;
      }
      ++read_;
      if (out_ == Output::text) {
        const std::string_view last = items[read_ - 1].task.raw();
        kept_.sizeAfter(read_,
                        static_cast<std::size_t>(last.data() + last.size() - items[0].task.begin()),
                        room_);
      }
    }
  } catch (const std::bad_alloc&) {
    failed_.store(true);
    return false;
  }
  return true;
}

std::optional<Result<KeptTasks>> ReadAhead::finish(const json::Checked& data, const narrowing& n) {
  // The same place and length is the same list: the body it was followed in is the one the
  // data was cut from, kept where it was.
  const std::string_view list = data.text();
  if (failed_.load() || !list_ || !(n == by_) || list.data() != list_->begin() ||
      list.size() != list_->raw().size()) {
    return std::nullopt;
  }
  const Item* from = items_.data() + read_;
  const Item* const to = items_.data() + items_.size();
  if (out_ == Output::text) io::reserveLarge(kept_.tasks, items_.size());
  // Unnarrowed JSON keeps nothing of a task known to read.
  if (out_ == Output::json && n.none()) {
    while (from != to && from->reads) ++from;
  }
  if (from == to) return std::move(kept_);

  // The tail in two halves, split near its middle byte, when it is long.
  const Item* mid = to;
  const std::size_t rest = static_cast<std::size_t>(list.data() + list.size() - from->task.begin());
  if (rest >= kParallelFromBytes && std::thread::hardware_concurrency() >= 2) {
    const char* half = from->task.begin() + rest / 2;
    mid = from;
    while (mid != to && mid->task.begin() < half) ++mid;
  }
  if (mid == to) {
    QEL_CHECK(readAll(n, out_, from, to, kept_));
    return std::move(kept_);
  }
  KeptTasks second;
  if (kept_.copied) second.copied.emplace().reserve(rest);
  if (out_ == Output::text) io::reserveLarge(second.tasks, static_cast<std::size_t>(to - mid));
  QEL_CHECK(atOnce([&](bool alone) { return readAll(n, out_, from, alone ? to : mid, kept_); },
                   [&] { return readAll(n, out_, mid, to, second); }));
  kept_.join(std::move(second));
  return std::move(kept_);
}

}  // namespace qel::views
