#pragma once

// libcurl, loaded on the first request rather than at start-up. Mapping libcurl and what it
// pulls in (OpenSSL, GnuTLS, Kerberos, LDAP, SSH, brotli...) takes about 16 ms, several times
// what a command that sends nothing needs in all.

#include <curl/curl.h>

#include "base/error.hpp"

namespace qel::api {

struct LibCurl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_header) easy_header;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_strerror) url_strerror;
  decltype(&curl_free) free;
};

// The library, loaded and globally initialised once; the error says why it cannot be.
Result<const LibCurl*> loadLibCurl();

}  // namespace qel::api
