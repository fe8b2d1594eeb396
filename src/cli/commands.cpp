// login and version.

#include "cli/commands.hpp"

#include "api/client.hpp"
#include "api/records.hpp"
#include "cli/app.hpp"
#include "cli/args.hpp"
#include "cli/buildinfo.hpp"
#include "config/config.hpp"

namespace qel::cli {

namespace {

// Implements the commands login and version, and builds the entry (name, summary, usage text,
// handler) that describes each. Login settles the URL and the token, proves them with one request
// and only then writes the configuration; version reports build constants and the API URL. Both
// parse their flags first and pass failures back as Result values, so a bad argument ends the run
// before anything is requested or stored.
Result<void> noPositional(const std::vector<std::string>& rest) {
  if (!rest.empty()) return fail(usageErr("unexpected argument {}", text::quote(rest[0])));
  return {};
}

Result<void> login(app& a, const Args& args) {
  auto fs = newFlags("login");
  auto& urlFlag = fs.text({"url"});
  auto& tokenFlag = fs.text({"token"});
  bool& asJSON = fs.boolean({"json"});
  // A word after login is most often a token pasted in the wrong place: it is not repeated
  // on standard error, where logs would keep it.
  if (!QEL_TRY(parseArgs(fs, args)).empty()) {
    return fail(usageErr("unexpected argument (not shown, as it may be a token; give a token "
                         "with --token or on standard input)"));
  }

  auto s = QEL_TRY(settings(a));
  std::string url = !urlFlag.empty() ? urlFlag : s.url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (auto ok = checkURL(url); !ok) return fail(usageErr("{}", ok.error()->message()));

  std::string token = tokenFlag;
  // Without --token, or with an empty one, a line is read; if that is empty too, the run ends as a
  // usage error before any request.
  if (token.empty())
    token = QEL_TRY(readLine(a, fmt::format("Personal access token for {}: ", url)));
  if (token.empty()) return fail(usageErr("no token given"));

  // The token is proved before anything is written.
  auto c = newClient(a, url, token);
  auto env = c->Do("GET", "/api/v1/workspaces", {}, std::nullopt);
  if (!env) {
    // Only an authentication problem is worded as a rejected token; other failures pass through
    // unchanged, since they say nothing about the token.
    if (auto p = find<api::Problem>(env.error()); p && p->IsAuth()) {
      return fail(errorf("the token was rejected, nothing was stored: {}", env.error()));
    }
    return fail(env.error());
  }
  // A reply that does not decode as a list of workspaces also stops here, so a URL that answers
  // with something else is not saved.
  auto workspaces = json::decode<std::vector<api::Workspace>>(env->Data);
  if (!workspaces) return fail(errorf("unexpected workspaces response: {}", workspaces.error()));

  if (auto saved = config::Save(s.configPath, url, token); !saved) {
    return fail(errorf("writing {}: {}", s.configPath, saved.error()));
  }
  // The note appears only when the two tokens differ, since equal values make no difference to
  // later runs.
  if (auto envToken = a.env.Getenv("QEL_TOKEN"); !envToken.empty() && envToken != token) {
    a.err("qel: note: QEL_TOKEN is set and overrides the stored token\n");
  }

  if (asJSON) {
    json::Writer w;
    w.beginObject();
    w.key("config_path").string(s.configPath);
    w.key("url").string(url);
    // The reply's data is passed on raw rather than rebuilt from workspaces, so members that
    // api::Workspace does not read are kept.
    w.key("workspaces").raw(env->Data);
    w.endObject();
    return marshalJSON(a, w);
  }
  std::vector<std::string> slugs;
  for (const auto& ws : *workspaces) slugs.push_back(ws.Slug);
  a.out(fmt::format("Logged in to {} ({} workspaces: {}).\nToken stored in {}.\n", url,
                    workspaces->size(), text::join(slugs, ", "), s.configPath));
  return {};
}

Result<void> version(app& a, const Args& args) {
  auto fs = newFlags("version");
  bool& asJSON = fs.boolean({"json"});
  QEL_CHECK(noPositional(QEL_TRY(parseArgs(fs, args))));

  // The version is worth showing even when the configuration cannot be read.
  std::string url = kDefaultURL;
  // On failure the error is dropped and the default URL stays.
  if (auto s = settings(a)) url = s->url;

  if (asJSON) {
    json::Writer w;
    w.beginObject();
    w.key("arch").string(kArch);
    w.key("commit").string(kCommit);
    w.key("date").string(kBuildDate);
    w.key("os").string(a.env.GOOS);
    w.key("url").string(url);
    w.key("version").string(kVersion);
    w.endObject();
    return marshalJSON(a, w);
  }
  a.out(fmt::format("qel {} (commit {}, built {}, {}/{})\nAPI: {}\n", kVersion, kCommit, kBuildDate,
                    a.env.GOOS, kArch, url));
  return {};
}

}  // namespace

// The default URL is formatted into the text, so the help follows kDefaultURL when it changes.
command loginCommand() {
  return {
      "login",
      "store and verify a personal access token",
      fmt::format(
          "Usage: qel login [--url URL] [--token TOKEN] [--json]\n"
          "\n"
          "Verifies a personal access token (scope tasks:read, plus tasks:write for add, edit,\n"
          "done, reopen, rm, restore and mv) against GET /api/v1/workspaces and stores it with "
          "the URL in the configuration file\n"
          "($XDG_CONFIG_HOME/qel/config.toml or ~/.config/qel/config.toml, mode 0600).\n"
          "Without --token the token is read from stdin; prompting when stdin is a terminal.\n"
          "\n"
          "Flags:\n"
          "  --url URL      API base URL (default: QEL_URL, the stored URL, or {})\n"
          "  --token TOKEN  the token; prefer the prompt or stdin, a flag ends up in shell "
          "history\n"
          "  --json         print the URL, configuration path and workspaces as JSON\n",
          kDefaultURL),
      login,
  };
}

command versionCommand() {
  return {
      "version",
      "print the version and the API URL",
      "Usage: qel version [--json]\n"
      "\n"
      "Prints the version, commit and build date, and the API URL qel would use.\n",
      version,
  };
}

}  // namespace qel::cli
