// version: the build and the API URL qel would use.

#include "base/json/json.hpp"
#include "base/url.hpp"
#include "cli/args.hpp"
#include "cli/buildinfo.hpp"
#include "cli/wiring.hpp"
#include "cli/commands/commands.hpp"
#include "cli/print.hpp"

namespace qel::cli {

const std::string_view kVersionUsage = R"usage(Usage: qel version [--json]

Prints the version, commit and build date, and the API URL qel would use.
)usage";

namespace {

struct versionOptions {
  FlagSet fs = newFlags("version");
  bool& asJSON = fs.boolean({.name = "json"});
};

}  // namespace

FlagSet versionFlags(std::string_view) {
  return versionOptions().fs;
}

Result<void> version(app& a, const Args& args) {
  versionOptions o;
  const bool& asJSON = o.asJSON;
  QEL_CHECK(noPositional(QEL_TRY(parseArgs(o.fs, args))));

  // The version is worth showing even when the configuration cannot be read.
  std::string url = kDefaultURL;
  if (auto s = settings(a)) url = s->url;
  // A password in the URL is not shown.
  url = url::masked(url);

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

}  // namespace qel::cli
