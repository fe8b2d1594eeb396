#pragma once
// Reading a view's tasks while its body still arrives.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "base/json/json.hpp"
#include "views/fetched.hpp"
#include "views/narrowing.hpp"

namespace qel::views {

// Told of the tasks of a view's list as the check of a large body passes them, it reads them
// on the check's thread in the time that thread would wait for more of the body, so that at
// the last byte only the tail is left to read. What it read holds only for the list it
// followed and for the narrowing it read by (the one asked for, if the service applies none
// of it); otherwise, or after a task that does not read, the list is read again as a whole,
// so the result and the error are what reading it whole gives.
class ReadAhead final : public json::Elements {
 public:
  ReadAhead(narrowing by, Output out) : by_(std::move(by)), out_(out) {}

  // The kept tasks of data, the list as the service sent it, read by n: the tail read on two
  // threads when it is long. Nothing when what was read ahead does not hold for them.
  std::optional<Result<KeptTasks>> finish(const json::Checked& data, const narrowing& n);

  // On the check's thread.
  void opened(std::size_t room) override;
  void element(const json::Value& v) override;
  void closed(const json::Value& array) override;
  void dropped() override;
  bool idle() override;

 private:
  narrowing by_;
  Output out_;
  std::size_t room_ = 0;  // bytes the list may take, from its start
  std::vector<json::Value> items_;
  std::size_t read_ = 0;  // items_ read into kept_
  KeptTasks kept_;
  // The list followed, once it has closed.
  std::optional<json::Value> list_;
  bool failed_ = false;  // a task did not read, the member was dropped, or memory ran out
};

}  // namespace qel::views
