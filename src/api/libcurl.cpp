/*
 * Opens libcurl at run time and looks up the functions the transport calls by name, storing them
 * in a table of pointers. The first loadLibCurl() does all of this and runs the global
 * initialisation. Later calls reuse the outcome, so a failed load is not tried again while the
 * process runs.
 */
#include "api/libcurl.hpp"

#include <string>

#include "platform/dynlib.hpp"

namespace qel::api {

namespace {

// The soname every libcurl 7 and 8 build carries; the loader's usual search applies.
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
  LibCurl lib{};
  std::string error;  // empty when loaded
};

Loaded load() {
  Loaded out;
  auto opened = platform::openLibrary(kSoname);
  if (!opened) {
    out.error = opened.error()->message();
    return out;
  }
  void* h = *opened;
  bool ok = true;
  // Takes the pointer type from the member it fills, so the name must belong to that member's
  // function. After the first missing symbol the other calls do nothing, which keeps that symbol's
  // name in the error.
  auto bind = [&](auto& fn, const char* name) {
    if (!ok) return;
    void* sym = platform::findSymbol(h, name);
    if (!sym) {
      out.error = fmt::format("{}: missing {}", kSoname, name);
      ok = false;
      return;
    }
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  LibCurl& c = out.lib;
  bind(c.global_init, "curl_global_init");
  bind(c.easy_init, "curl_easy_init");
  bind(c.easy_reset, "curl_easy_reset");
  bind(c.easy_cleanup, "curl_easy_cleanup");
  bind(c.easy_setopt, "curl_easy_setopt");
  bind(c.easy_perform, "curl_easy_perform");
  bind(c.easy_getinfo, "curl_easy_getinfo");
  bind(c.easy_header, "curl_easy_header");
  bind(c.easy_strerror, "curl_easy_strerror");
  bind(c.share_init, "curl_share_init");
  bind(c.share_setopt, "curl_share_setopt");
  bind(c.share_cleanup, "curl_share_cleanup");
  bind(c.slist_append, "curl_slist_append");
  bind(c.slist_free_all, "curl_slist_free_all");
  bind(c.url, "curl_url");
  bind(c.url_set, "curl_url_set");
  bind(c.url_get, "curl_url_get");
  bind(c.url_cleanup, "curl_url_cleanup");
  bind(c.url_strerror, "curl_url_strerror");
  bind(c.free, "curl_free");
  // ok is tested first because global_init may still be null after a failed lookup.
  if (ok && c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    out.error = "cannot initialise libcurl";
    ok = false;
  }
  // Never closed: the handles and the global state live until exit.
  return out;
}

}  // namespace

Result<const LibCurl*> loadLibCurl() {
  // C++ initialises a local static once even when threads arrive together.
  static const Loaded loaded = load();
  if (!loaded.error.empty()) return fail(newError(loaded.error));
  return &loaded.lib;
}

}  // namespace qel::api
