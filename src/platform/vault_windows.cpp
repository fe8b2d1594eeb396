// Credential Manager: a generic credential of the current user per API URL, named
// "qel:" and the URL, the token's UTF-8 bytes as its secret.

#include <windows.h>
// After windows.h:
#include <wincred.h>

#include "platform/vault.hpp"
#include "platform/wide.hpp"

namespace qel::platform {

namespace {

// What Credential Manager keeps of a secret since Windows 7; older headers still say 512.
constexpr std::size_t kMaxSecret = 5 * 512;

std::wstring target(std::string_view url) {
  return widen(std::string("qel:").append(url));
}

class CredentialManager final : public Vault {
 public:
  Result<std::optional<std::string>> read(std::string_view url) override {
    PCREDENTIALW cred = nullptr;
    if (!::CredReadW(target(url).c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NOT_FOUND) return std::nullopt;
      return fail(newError(systemMessage(code)));
    }
    std::string token(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    ::SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    ::CredFree(cred);
    return token;
  }

  Result<void> store(std::string_view url, std::string_view token) override {
    if (token.size() > kMaxSecret) {
      return fail(errorf("it takes {} bytes at most, the token has {}", kMaxSecret, token.size()));
    }
    std::wstring name = target(url);
    std::wstring user = L"qel";
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = name.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(token.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(token.data()));
    // This user on this computer: a token does not roam with the profile.
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!::CredWriteW(&cred, 0)) return fail(newError(systemMessage(::GetLastError())));
    return {};
  }
};

}  // namespace

Result<std::unique_ptr<Vault>> openVault() {
  // A logon session that cannot keep credentials beyond itself (a service's, a network
  // logon's) has no vault to speak of: the token would be gone at the next logon.
  DWORD persist[CRED_TYPE_MAXIMUM] = {};
  if (!::CredGetSessionTypes(CRED_TYPE_MAXIMUM, persist) ||
      persist[CRED_TYPE_GENERIC] < CRED_PERSIST_LOCAL_MACHINE) {
    return nullptr;
  }
  return std::make_unique<CredentialManager>();
}

}  // namespace qel::platform
