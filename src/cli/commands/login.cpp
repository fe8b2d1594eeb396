// login: verifies a personal access token and stores it.

#include "api/client.hpp"
#include "api/workspaces.hpp"
#include "base/json/json.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "cli/args.hpp"
#include "cli/wiring.hpp"
#include "cli/commands/commands.hpp"
#include "cli/print.hpp"
#include "cli/prompt.hpp"
#include "config/config.hpp"
#include "platform/vault.hpp"

namespace qel::cli {

namespace {

// Where the token and the configuration file are kept, as the users of the system GOOS names
// call them; the configuration path is chosen on GOOS in the same way (config::Path).
struct keptPlaces {
  std::string_view vault;
  std::string_view configFile;
};
keptPlaces placesOn(std::string_view goos) {
  if (goos == "windows") {
    return {"Credential Manager", R"(%AppData%\qel\config.toml, readable by you only)"};
  }
  return {"the system keyring",
          "$XDG_CONFIG_HOME/qel/config.toml or ~/.config/qel/config.toml, mode 0600"};
}

}  // namespace

std::string loginUsage(std::string_view goos) {
  const keptPlaces kept = placesOn(goos);
  return fmt::format(
      R"usage(Usage: qel login [--url URL] [--token TOKEN] [--insecure-storage] [--json]

Verifies a personal access token (scope tasks:read, plus tasks:write for add, edit,
done, reopen, rm, restore and mv) against GET /api/v1/workspaces and stores it in
{0}, and the URL in the configuration file
({1});
where {0} cannot be reached, or with --insecure-storage, the token goes into that file too.
Without --token the token is read from stdin; prompting when stdin is a terminal.

Flags:
  --url URL      API base URL (default: QEL_URL, the stored URL, or https://api.qel.example)
  --token TOKEN  the token; better on stdin or at the prompt: a token given as a flag is
                 visible to other local users while qel starts, and stays in shell history
  --insecure-storage  store the token in the configuration file, not in {0}
  --json         print the URL, configuration path and workspaces as JSON
)usage",
      kept.vault, kept.configFile);
}

namespace {

struct loginOptions {
  FlagSet fs = newFlags("login");
  std::string& url = fs.text({.name = "url", .placeholder = "URL"});
  std::string& token = fs.text({.name = "token", .placeholder = "TOKEN"});
  bool& insecureStorage = fs.boolean({.name = "insecure-storage"});
  bool& asJSON = fs.boolean({.name = "json"});
};

}  // namespace

FlagSet loginFlags(std::string_view) {
  return loginOptions().fs;
}

Result<void> login(app& a, const Args& args) {
  loginOptions o;
  const std::string& urlFlag = o.url;
  const std::string& tokenFlag = o.token;
  const bool& insecureStorage = o.insecureStorage;
  const bool& asJSON = o.asJSON;
  // A word after login is most often a token pasted in the wrong place: it is not repeated
  // on standard error, where logs would keep it.
  auto rest = QEL_TRY(parseArgs(o.fs, args));
  // Any local user can read a process's command line. Blanking the value there once the flags
  // are parsed shortens that exposure but cannot end it: from exec until here the token is
  // readable, and the shell's history keeps it regardless.
  if (!tokenFlag.empty() && a.env.HideArgument) a.env.HideArgument(tokenFlag);
  if (!rest.empty()) {
    return fail(
        usageErr("unexpected argument (not shown, as it may be a token; give a token "
                 "with --token or on standard input)"));
  }

  auto s = QEL_TRY(settings(a));
  std::string url = !urlFlag.empty() ? urlFlag : s.url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (auto ok = checkURL(url); !ok) return fail(usageErr("{}", ok.error()->message()));

  std::string token = tokenFlag;
  if (token.empty())
    token = QEL_TRY(readLine(a, fmt::format("Personal access token for {}: ", url::masked(url))));
  if (token.empty()) return fail(usageErr("no token given"));

  // The token is proved before anything is written.
  auto c = newClient(a, url, token);
  auto workspaces = api::GetWorkspaces(*c);
  if (!workspaces) {
    if (auto p = find<api::Problem>(workspaces.error()); p && p->IsAuth()) {
      return fail(errorf("the token was rejected, nothing was stored: {}", workspaces.error()));
    }
    return fail(workspaces.error());
  }

  // The token goes to the system's vault where there is one, and the file keeps the URL
  // alone: the same write drops a token line left from before.
  std::unique_ptr<platform::Vault> vault;
  if (!insecureStorage && a.env.OpenVault) {
    auto refused = [](const ErrorPtr& e) {
      return errorf("cannot store the token in {}: {} (--insecure-storage keeps it in the "
                    "configuration file)",
                    platform::kVaultName, e);
    };
    auto opened = a.env.OpenVault();
    if (!opened) return fail(refused(opened.error()));
    vault = std::move(*opened);
    if (vault) {
      if (auto stored = vault->store(url, token); !stored) return fail(refused(stored.error()));
    }
  }
  if (auto saved = config::Save(s.configPath, url, vault ? "" : token); !saved) {
    return fail(errorf("writing {}: {}", s.configPath, saved.error()));
  }
  if (auto envToken = a.env.Getenv("QEL_TOKEN"); !envToken.empty() && envToken != token) {
    a.err("qel: note: QEL_TOKEN is set and overrides the stored token\n");
  }
  platform::wipe(token);

  if (asJSON) {
    json::Writer w;
    w.beginObject();
    w.key("config_path").string(s.configPath);
    // Only where a vault took the token: without one the output is as it always was.
    if (vault) w.key("token_store").string(platform::kVaultKind);
    w.key("url").string(url::masked(url));
    w.key("workspaces").raw(workspaces->Data);
    w.endObject();
    return marshalJSON(a, w);
  }
  a.out(fmt::format("Logged in to {} ({} workspaces: {}).\nToken stored in {}.\n",
                    url::masked(url), workspaces->List.size(),
                    text::visible(api::Slugs(workspaces->List)),
                    vault ? platform::kVaultName : std::string_view(s.configPath)));
  return {};
}

}  // namespace qel::cli
