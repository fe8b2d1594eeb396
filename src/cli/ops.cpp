/*
 * Builds the task operations over an API client; a store set in the environment takes the place of
 * the HTTP one.
 */
#include "api/client.hpp"
#include "cli/app.hpp"
#include "tasks/httpstore/httpstore.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

Result<std::shared_ptr<tasks::Ops>> ops(const app& a) {
  // Needed even when env.TaskStore is set, so a failure here ends the call either way.
  auto c = QEL_TRY(client(a));
  return opsOn(a, c);
}

std::shared_ptr<tasks::Ops> opsOn(const app& a, const std::shared_ptr<api::Client>& c) {
  std::shared_ptr<tasks::Store> store = a.env.TaskStore;
  if (!store) store = httpstore::New(c);
  return tasks::New(std::move(store));
}

}  // namespace qel::cli
