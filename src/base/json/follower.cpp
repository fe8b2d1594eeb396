#include "base/json/follower.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/json/members.hpp"
#include "base/json/tokenizer.hpp"

namespace qel::json {

struct Follower::State final : Feed {
  const char* data = nullptr;
  std::size_t step = Follower::kStep;
  // The bytes written, shifted left by one; the low bit is set once the text has ended.
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::size_t> want{std::numeric_limits<std::size_t>::max()};
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  // Set by the thread before it ends.
  Result<void> checked;
  std::optional<MemberSink> sink;
  std::optional<Tokenizer> tok;

  std::size_t wait(std::size_t n) override {
    const std::size_t need = n + step;
    std::uint64_t w = written.load();
    if ((w & 1) == 0 && (w >> 1) < need) {
      std::unique_lock lock(m);
      want.store(need);
      cv.wait(lock, [&] {
        w = written.load();
        return (w & 1) != 0 || (w >> 1) >= need;
      });
      want.store(std::numeric_limits<std::size_t>::max());
    }
    return static_cast<std::size_t>(w >> 1);
  }

  void publish(std::uint64_t w) {
    written.store(w);
    if ((w & 1) != 0 || (w >> 1) >= want.load()) {
      std::lock_guard lock(m);
      cv.notify_one();
    }
  }

  void run() {
    tok.emplace(data, *this);
    sink.emplace(*tok, data);
    checked = tok->run(*sink);
  }
};

Follower::Follower(std::size_t step) : step_(step) {}

Follower::~Follower() {
  stop();
}

bool Follower::start(const char* data) {
  if (started() || std::thread::hardware_concurrency() < 2) return false;
  auto s = std::make_unique<State>();
  s->data = data;
  s->step = step_;
  try {
    s->thread = std::thread([st = s.get()] { st->run(); });
  } catch (const std::system_error&) {
    return false;
  }
  s_ = std::move(s);
  return true;
}

bool Follower::started() const {
  return s_ != nullptr;
}

void Follower::grow(std::size_t size) {
  if (s_) s_->publish(static_cast<std::uint64_t>(size) << 1);
}

void Follower::stop() {
  if (!s_) return;
  s_->publish(s_->written.load() | 1);
  s_->thread.join();
  s_.reset();
}

std::optional<Result<Value>> Follower::finish(std::string_view text,
                                              std::vector<Value::Member>& members) {
  if (!s_) return std::nullopt;
  if (text.data() != s_->data) {
    stop();
    return std::nullopt;
  }
  s_->publish((static_cast<std::uint64_t>(text.size()) << 1) | 1);
  s_->thread.join();
  auto st = std::move(s_);
  return RootMembers::root(text, st->checked, *st->sink, members);
}

}  // namespace qel::json
