/*
 * Layers the run's settings and builds from them the objects a command works through: ops() calls
 * client(), which calls settings() and turns to the vault only if that left the token empty. A
 * finished client is kept in the app's client_ field, so later calls skip settings, vault and URL
 * check. A failure leaves the field empty, and the next call starts over.
 */
#include "cli/wiring.hpp"

#include "api/client.hpp"
#include "base/url.hpp"
#include "cli/buildinfo.hpp"
#include "config/config.hpp"
#include "platform/vault.hpp"
#include "tasks/httpstore/httpstore.hpp"
#include "tasks/tasks.hpp"

namespace qel::cli {

namespace {

// The token login stored in the system's vault for the URL (trailing slashes aside); empty
// where there is no vault or no entry. A vault that refuses is an error.
Result<std::string> vaultToken(const app& a, std::string_view url) {
  if (!a.env.OpenVault) return std::string();
  auto refused = [](const ErrorPtr& e) {
    return errorf("cannot read the token from {}: {}", platform::kVaultName, e);
  };
  auto vault = a.env.OpenVault();
  if (!vault) return fail(refused(vault.error()));
  if (!*vault) return std::string();
  while (url.ends_with('/')) url.remove_suffix(1);
  auto token = (*vault)->read(url);
  if (!token) return fail(refused(token.error()));
  return *token ? std::move(**token) : std::string();
}

}  // namespace

Result<resolvedSettings> settings(const app& a) {
  resolvedSettings s;
  s.configPath = QEL_TRY(config::Path(a.env.Getenv, a.env.GOOS));
  auto stored = QEL_TRY(config::Load(s.configPath));
  s.url = kDefaultURL;
  // A layer counts only when its value is not empty, so QEL_URL set to the empty text leaves the
  // file's URL in force.
  if (!stored.url.empty()) s.url = stored.url;
  if (auto v = a.env.Getenv("QEL_URL"); !v.empty()) s.url = v;
  s.token = stored.token;
  if (auto v = a.env.Getenv("QEL_TOKEN"); !v.empty()) s.token = v;
  return s;
}

Result<std::shared_ptr<api::Client>> client(const app& a) {
  if (a.client_) return a.client_;
  auto s = QEL_TRY(settings(a));
  if (s.token.empty()) s.token = QEL_TRY(vaultToken(a, s.url));
  if (s.token.empty()) return fail(errNotLoggedIn);
  if (auto ok = checkURL(s.url); !ok) return fail(usageErr("{}", ok.error()->message()));
  a.client_ = newClient(a, s.url, s.token);
  // The local copy is wiped only now because newClient has to read it first.
  platform::wipe(s.token);
  return a.client_;
}

std::shared_ptr<api::Client> newClient(const app& a, const std::string& url,
                                       const std::string& token) {
  auto c = api::New(url, token, userAgent(a));
  if (a.env.HTTPClient) c->HTTPClient = a.env.HTTPClient;
  // Captures the progress member rather than the app, so the callback does not rely on the
  // reference staying valid after this call. The member is used without a null check and must be
  // set.
  c->Receiving = [progress = a.progress](std::size_t bytes) { progress->received(bytes); };
  return c;
}

Result<void> checkURL(std::string_view raw) {
  auto u = url::parse(raw);
  if (!u || (u->scheme != "https" && u->scheme != "http") || u->host.empty()) {
    return fail(errorf("invalid URL {}: expected https://host", text::quote(raw)));
  }
  if (u->scheme == "http" && !url::isLoopbackHost(u->hostname())) {
    return fail(
        errorf("refusing {}: the token would travel unencrypted; use https:// (http:// only for "
               "localhost, 127.0.0.1 or ::1)",
               text::quote(url::masked(raw))));
  }
  return {};
}

std::string userAgent(const app& a) {
  return fmt::format("qel/{} ({}/{})", kVersion, a.env.GOOS, kArch);
}

Result<std::shared_ptr<tasks::Ops>> ops(const app& a) {
  // The client is built even when the environment brings its own task store, so a missing login is
  // reported in that case too.
  auto c = QEL_TRY(client(a));
  return opsOn(a, c);
}

std::shared_ptr<tasks::Ops> opsOn(const app& a, const std::shared_ptr<api::Client>& c) {
  std::shared_ptr<tasks::Store> store = a.env.TaskStore;
  if (!store) store = httpstore::New(c);
  return tasks::New(std::move(store));
}

}  // namespace qel::cli
