#include "base/json/follower.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/json/members.hpp"
#include "base/json/read.hpp"
#include "base/json/shape.hpp"
#include "base/json/tokenizer.hpp"

namespace qel::json {

namespace {

// The members of the root, as parse(text, members) notes them, and the elements of one array
// member handed on to be read as each is checked.
class FollowSink {
 public:
  FollowSink(const Tokenizer& t, const char* text, std::size_t room, std::string_view member,
             Elements* elements)
      : members(t, text),
        tok_(t),
        text_(text),
        room_(room),
        member_(member),
        to_(elements),
        shape_(elements != nullptr ? elements->shape() : nullptr) {}

  MemberSink members;

  // Most tokens lie inside the elements: they are judged first, and inline.
  [[gnu::always_inline]] void open(char c) {
    members.open(c);
    if (depth_++ < 3 && to_ != nullptr) opened(c);
    if (inElement()) judged_.open(c);
  }
  [[gnu::always_inline]] void close(char c, bool empty) {
    members.close(c, empty);
    if (inElement()) judged_.close();
    if (--depth_ < 3 && to_ != nullptr) closed();
  }
  [[gnu::always_inline]] void key(std::string_view t) {
    members.key(t);
    if (inElement()) {
      judged_.key(t, tok_.escaped());
    } else if (depth_ == 1 && to_ != nullptr) {
      matched_ = matches(t);
    }
  }
  [[gnu::always_inline]] void string(std::string_view t) {
    members.string(t);
    if (inElement()) {
      judged_.string();
    } else {
      value(t);
    }
  }
  [[gnu::always_inline]] void scalar(std::string_view t) {
    members.scalar(t);
    if (inElement()) {
      judged_.scalar(t);
    } else {
      value(t);
    }
  }
  void comma() {}
  void colon() {}

 private:
  const char* here() const { return text_ + tok_.offset(); }
  // Inside an element of the list followed: depth_ counts the element's own container.
  bool inElement() const { return judging_ && depth_ >= 3; }
  // depth_ counts the container being opened.
  void opened(char c) {
    if (depth_ == 2 && matched_) {
      met(c == '[');
    } else if (depth_ == 3 && inArray_) {
      begin_ = here();
      if (judging_) judged_.start(*shape_);
    }
  }
  void closed() {
    if (!inArray_ || depth_ == 0) return;
    if (depth_ == 2) {
      to_->element(RootMembers::value(begin_, here()), judging_ && judged_.fits());
    } else {
      inArray_ = judging_ = false;
      to_->closed(RootMembers::value(arrayBegin_, here()));
    }
  }
  void value(std::string_view t) {
    if (depth_ < 3 && to_ != nullptr) scalarValue(t);
  }
  void scalarValue(std::string_view t) {
    if (depth_ == 1 && matched_) {
      met(false);
    } else if (depth_ == 2 && inArray_) {
      if (judging_) {
        judged_.start(*shape_);
        if (t[0] == '"') {
          judged_.string();
        } else {
          judged_.scalar(t);
        }
      }
      to_->element(RootMembers::value(t.data(), t.data() + t.size()), judging_ && judged_.fits());
    }
  }
  // The member's value starts: followed the first time if it is an array; a second one, or
  // one that is no array, is the reader's to be told of, and nothing more is followed.
  void met(bool array) {
    matched_ = false;
    if (followed_ || !array) {
      to_->dropped();
      to_ = nullptr;
      return;
    }
    followed_ = inArray_ = true;
    judging_ = shape_ != nullptr;
    arrayBegin_ = here();
    to_->opened(room_ - tok_.offset());
  }
  // Whether a key token names the member; an escaped name is read out first.
  bool matches(std::string_view token) const {
    std::string_view name = token.substr(1, token.size() - 2);
    if (name.find('\\') == std::string_view::npos) return keyIs(name, member_);
    auto read = RootMembers::value(token.data(), token.data() + token.size()).asString();
    return read && keyIs(*read, member_);
  }

  const Tokenizer& tok_;
  const char* text_;
  std::size_t room_;
  std::string_view member_;
  Elements* to_;
  const Shape* shape_;
  ShapeCheck judged_;  // the element being checked
  std::size_t depth_ = 0;
  bool matched_ = false;
  bool followed_ = false;
  bool inArray_ = false;
  bool judging_ = false;  // in the list followed, with a shape to judge its elements by
  const char* arrayBegin_ = nullptr;
  const char* begin_ = nullptr;
};

}  // namespace

struct Follower::State final : Feed {
  const char* data = nullptr;
  std::size_t room = 0;
  std::size_t step = Follower::kStep;
  std::string_view member;
  Elements* elements = nullptr;
  // The bytes written, shifted left by one; the low bit is set once the text has ended.
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::size_t> want{std::numeric_limits<std::size_t>::max()};
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  // Set by the thread before it ends.
  Result<void> checked;
  std::atomic<bool> done{false};
  std::optional<FollowSink> sink;
  std::optional<Tokenizer> tok;

  std::size_t wait(std::size_t n) override {
    const std::size_t need = n + step;
    std::uint64_t w = written.load();
    while ((w & 1) == 0 && (w >> 1) < need) {
      // The time the check would wait goes to reading what it has passed.
      if (elements != nullptr && elements->idle()) {
        w = written.load();
        continue;
      }
      std::unique_lock lock(m);
      want.store(need);
      cv.wait(lock, [&] {
        w = written.load();
        return (w & 1) != 0 || (w >> 1) >= need;
      });
      want.store(std::numeric_limits<std::size_t>::max());
      break;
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
    sink.emplace(*tok, data, room, member, elements);
    checked = tok->run(*sink);
    done.store(true);
  }
};

Follower::Follower(std::size_t step) : step_(step) {}

Follower::~Follower() {
  stop();
}

void Follower::each(std::string_view member, Elements& elements) {
  member_ = member;
  elements_ = &elements;
}

bool Follower::start(const char* data, std::size_t room) {
  if (started() || std::thread::hardware_concurrency() < 2) return false;
  auto s = std::make_unique<State>();
  s->data = data;
  s->room = room;
  s->member = member_;
  s->elements = elements_;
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
  if (s_->elements != nullptr) {
    // The check has the rest of the text to pass; what it has passed is read meanwhile,
    // and with nothing to read this thread sleeps a little rather than spin.
    while (!s_->done.load()) {
      if (!s_->elements->idle()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  s_->thread.join();
  auto st = std::move(s_);
  return RootMembers::root(text, st->checked, st->sink->members, members);
}

}  // namespace qel::json
