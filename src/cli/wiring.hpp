#pragma once
// The settings of a run and what is built from them: the run's API client and task engine.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "cli/app.hpp"

namespace qel::api {
class Client;
}
namespace qel::tasks {
class Ops;
}

namespace qel::cli {

// Settings: built-in default, then the configuration file, then the environment. A token
// stored in the system's vault is not among them: client() asks for it only when they have
// none, so that commands without a request never open the vault.
struct resolvedSettings {
  std::string url;
  std::string token;
  std::string configPath;
};
Result<resolvedSettings> settings(const app& a);

// The API client of the run, made on first use and shared by every later call, so that a run
// uses one connection: not-logged-in (3) before an unusable URL (2).
Result<std::shared_ptr<api::Client>> client(const app& a);
// A client for a URL and token of the caller's choosing (login, before they are stored).
std::shared_ptr<api::Client> newClient(const app& a, const std::string& url,
                                       const std::string& token);
// https anywhere; http only to localhost, 127.0.0.1 or ::1.
Result<void> checkURL(std::string_view url);
// "qel/0.3.0 (GOOS/ARCH)".
std::string userAgent(const app& a);

// The task engine over the environment's store, else over the HTTP store of the run's client.
Result<std::shared_ptr<tasks::Ops>> ops(const app& a);
std::shared_ptr<tasks::Ops> opsOn(const app& a, const std::shared_ptr<api::Client>& c);

}  // namespace qel::cli
