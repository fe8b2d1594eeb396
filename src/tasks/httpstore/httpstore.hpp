#pragma once
// The task Store over the service's REST interface.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "tasks/tasks.hpp"

namespace qel::httpstore {

// One request per operation (two for Trash: the DELETE, then a read of the task).
class Store final : public tasks::Store {
 public:
  explicit Store(std::shared_ptr<const api::Client> client) : client_(std::move(client)) {}

  Result<tasks::Snapshot> Get(const std::string& ref) override;
  Result<tasks::Snapshot> Move(const std::string& id, std::int64_t lockVersion,
                               const tasks::MoveTarget& to) override;
  Result<tasks::Snapshot> Restore(const std::string& id, std::int64_t lockVersion) override;
  Result<tasks::Snapshot> Transition(const std::string& id, std::int64_t lockVersion,
                                     const std::string& to, bool confirm) override;
  Result<tasks::Snapshot> Trash(const std::string& id, std::int64_t lockVersion) override;
  Result<tasks::Snapshot> Update(const std::string& id, std::int64_t lockVersion,
                                 const tasks::Changes& changes) override;

 private:
  // Sends one request whose answer is a task: its snapshot, or the refusal with a conflict
  // made a Stale.
  Result<tasks::Snapshot> requestTask(std::string_view method, const std::string& path,
                                      const std::optional<std::string>& body);

  std::shared_ptr<const api::Client> client_;
};

std::shared_ptr<Store> New(std::shared_ptr<const api::Client> client);

// The snapshot of a task response: data decoded and kept as sent, meta.next_task read.
Result<tasks::Snapshot> decode(const api::Envelope& env);

// A 409 problem with code "conflict" becomes a Stale; everything else stays as it is.
ErrorPtr portError(const ErrorPtr& err);

}  // namespace qel::httpstore
