#pragma once
// Fixed at build time.

namespace qel::cli {

extern const char* const kVersion;    // the project version the build was configured with
extern const char* const kCommit;     // eight hex digits of the revision
extern const char* const kBuildDate;  // UTC, ISO 8601 with +00:00

// The built-in default API base URL and the service's domain in the overall usage.
inline constexpr const char* kDefaultURL = "https://api.qel.example";
inline constexpr const char* kServiceDomain = "qel.example";

// The architecture the program was built for, as the user agent and version name it.
#if defined(__x86_64__)
inline constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
inline constexpr const char* kArch = "arm64";
#elif defined(__i386__)
inline constexpr const char* kArch = "386";
#else
inline constexpr const char* kArch = "unknown";
#endif

#if defined(_WIN32)
inline constexpr const char* kGOOS = "windows";
#elif defined(__APPLE__)
inline constexpr const char* kGOOS = "darwin";
#else
inline constexpr const char* kGOOS = "linux";
#endif

}  // namespace qel::cli
