#pragma once
// The system's store of secrets, where login keeps the token: Credential Manager on Windows,
// the Secret Service elsewhere. One entry per API URL.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qel::platform {

// How the user knows it, and its name in login's JSON.
#ifdef _WIN32
inline constexpr std::string_view kVaultName = "Credential Manager";
inline constexpr std::string_view kVaultKind = "credential-manager";
#else
inline constexpr std::string_view kVaultName = "the system keyring";
inline constexpr std::string_view kVaultKind = "secret-service";
#endif

class Vault {
 public:
  virtual ~Vault() = default;
  // The token stored for the URL; none when there is no entry. Errors say why the vault
  // refused ("it is locked", the system's own text), without naming the vault.
  virtual Result<std::optional<std::string>> read(std::string_view url) = 0;
  // Stores the token for the URL, replacing the entry there was; entries of other URLs stay.
  virtual Result<void> store(std::string_view url, std::string_view token) = 0;
};

// The system's vault. Null where there is none to reach: no library, no session bus, no
// service on it. A vault that is there but cannot be used is an error.
Result<std::unique_ptr<Vault>> openVault();

// Overwrites a copy of a secret before it is let go, so that it does not linger in freed
// memory; the compiler may not drop the writes.
void wipe(std::string& secret);

}  // namespace qel::platform
