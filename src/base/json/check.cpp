#include "base/json/check.hpp"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/json/scan.hpp"
#include "base/json/tokenizer.hpp"

namespace qel::json {

namespace {

struct NullSink {
  void open(char) {}
  void close(char, bool) {}
  void key(std::string_view) {}
  void string(std::string_view) {}
  void scalar(std::string_view) {}
  void comma() {}
  void colon() {}
};

// Notes the members of a root object: each key token and where its value starts and ends.
class MemberSink {
 public:
  MemberSink(const Tokenizer& t, const char* text) : tok_(t), text_(text) {}

  struct Span {
    std::string_view key;
    const char* begin;
    const char* end;
  };
  std::vector<Span> spans;
  bool rootObject = false;

  void open(char c) {
    if (depth_ == 0) rootObject = c == '{';
    if (depth_ == 1) begin_ = text_ + tok_.offset();
    ++depth_;
  }
  void close(char, bool) {
    if (--depth_ == 1) spans.push_back({key_, begin_, text_ + tok_.offset()});
  }
  void key(std::string_view t) {
    if (depth_ == 1) key_ = t;
  }
  void string(std::string_view t) { scalar(t); }
  void scalar(std::string_view t) {
    if (depth_ == 1) spans.push_back({key_, t.data(), t.data() + t.size()});
  }
  void comma() {}
  void colon() {}

 private:
  const Tokenizer& tok_;
  const char* text_;
  std::size_t depth_ = 0;
  std::string_view key_;
  const char* begin_ = nullptr;
};

std::string_view trimSpace(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && scan::isSpace(text[b])) ++b;
  while (e > b && scan::isSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

}  // namespace

Result<void> validate(std::string_view text) {
  NullSink sink;
  return Tokenizer(text).run(sink);
}

Result<Checked> check(std::string text) {
  QEL_CHECK(validate(text));
  return Checked(std::move(text));
}

Checked cut(std::string&& doc, const Value& part) {
  std::string_view raw = part.raw();
  const bool inside =
      raw.data() >= doc.data() && raw.data() + raw.size() <= doc.data() + doc.size();
  assert(inside && "json::cut: the value is not part of the document");
  if (!inside || raw.size() < doc.size() / 2) return Checked(std::string(raw));
  auto start = static_cast<std::size_t>(raw.data() - doc.data());
  doc.erase(start + raw.size());
  return Checked(std::move(doc), start);
}

Result<Value> parse(std::string_view text) {
  QEL_CHECK(validate(text));
  return Value(trimSpace(text));
}

// What parse(text, members) gives once the tokenizer has run over text with the sink.
struct Members {
  static Result<Value> root(std::string_view text, const Result<void>& checked,
                            const MemberSink& sink, std::vector<Value::Member>& members) {
    members.clear();
    QEL_CHECK(checked);
    if (sink.rootObject) {
      members.reserve(sink.spans.size());
      for (const auto& s : sink.spans) {
        // A key is a string token: it always reads.
        members.push_back(
            {*Value(s.key).asString(),
             Value(std::string_view(s.begin, static_cast<std::size_t>(s.end - s.begin)))});
      }
    }
    return Value(trimSpace(text));
  }
};

Result<Value> parse(std::string_view text, std::vector<Value::Member>& members) {
  Tokenizer t(text);
  MemberSink sink(t, text.data());
  auto checked = t.run(sink);
  return Members::root(text, checked, sink, members);
}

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
  return Members::root(text, st->checked, *st->sink, members);
}

Result<Value> parse(const Checked& text) {
  // Only an empty Checked can hold no value; the tokenizer words that error.
  if (text.empty()) return parse(std::string_view());
  return Value(trimSpace(text.text()));
}

}  // namespace qel::json
