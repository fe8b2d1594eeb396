#pragma once
// Reading a view's tasks while its body still arrives.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "views/fetched.hpp"
#include "views/narrowing.hpp"

namespace qel::views {

// Told of the tasks of a view's list as the check of a large body passes them, it reads them
// in the time the check's thread would wait for more of the body, and the receiving thread
// for the check to end, so that when it ends little is left to read. What it read holds
// only for the list it followed and for the narrowing it read by (the one asked for, if the
// service applies none of it); otherwise, or after a task that does not read, the list is
// read again as a whole, so the result and the error are what reading it whole gives.
class ReadAhead final : public json::Elements {
 public:
  ReadAhead(narrowing by, Output out) : by_(std::move(by)), out_(out) {}

  // The kept tasks of data, the list as the service sent it, read by n: the tail read on two
  // threads when it is long. Nothing when what was read ahead does not hold for them. Once
  // the check has ended.
  std::optional<Result<KeptTasks>> finish(const json::Checked& data, const narrowing& n);

  // On the check's thread.
  void opened(std::size_t room) override;
  const json::Shape* shape() const override;
  void element(const json::Value& v, bool fits) override;
  void closed(const json::Value& array) override;
  void dropped() override;
  // On either thread, one at a time.
  bool idle() override;

 private:
  struct Item {
    json::Value task;
    bool reads;  // it had the task's shape as it was checked
  };

  narrowing by_;
  Output out_;
  std::size_t room_ = 0;  // bytes the list may take, from its start
  // Told by the check's thread: room for every task the list can hold is made when it opens,
  // so that the vector never moves while the other thread reads what was told before.
  std::vector<Item> items_;
  std::atomic<std::size_t> told_{0};
  // A task did not read, the member was dropped, or memory ran out.
  std::atomic<bool> failed_{false};
  // Whoever reads holds it; the other thread passes its turn rather than wait.
  std::mutex reading_;
  std::size_t read_ = 0;  // items_ read into kept_
  KeptTasks kept_;
  // The list followed, once it has closed.
  std::optional<json::Value> list_;
};

}  // namespace qel::views
