// The configuration file on Windows. Owner-only is an access list that lets in the current
// user, SYSTEM and the Administrators (as Windows does for a profile's own folders) and
// inherits nothing from the folder above: the counterpart of modes 0700 and 0600.

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/access_windows.hpp"
#include "platform/files.hpp"
#include "platform/wide.hpp"

namespace qel::platform {

namespace {

ErrorPtr pathErr(std::string_view op, std::string_view path, DWORD code) {
  return errorf("{} {}: {}", op, path, systemMessage(code));
}

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// A security identifier as an account name ("Everyone", `DOMAIN\name`), or as its text
// ("S-1-5-...") when the system knows no name for it.
std::string accountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) &&
      nameSize > 0) {
    std::wstring full = domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return narrow(full);
  }
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string out = narrow(text);
  ::LocalFree(text);
  return out;
}

// A security identifier made from its text, freed with LocalFree; null when the text is no SID.
using Sid = std::unique_ptr<void, LocalFreer>;
Sid sidOf(const wchar_t* text) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(text, &sid)) return nullptr;
  return Sid(sid);
}

}  // namespace

// The current user's SID as text ("S-1-5-21-...").
Result<std::wstring> currentUserSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return fail(errorf("reading the current user: {}", systemMessage(::GetLastError())));
  }
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> buf(new char[size]);
  if (!::GetTokenInformation(token.get(), TokenUser, buf.get(), size, &size)) {
    return fail(errorf("reading the current user: {}", systemMessage(::GetLastError())));
  }
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &text)) {
    return fail(errorf("reading the current user: {}", systemMessage(::GetLastError())));
  }
  std::wstring out(text);
  ::LocalFree(text);
  return out;
}

std::optional<std::string> untrustedAccess(PSECURITY_DESCRIPTOR sd, const std::wstring& userSid) {
  // SYSTEM and the Administrators stand where root does on other systems.
  const Sid trustedSids[] = {sidOf(userSid.c_str()), sidOf(L"SY"), sidOf(L"BA")};
  auto trusted = [&](PSID sid) {
    for (const Sid& t : trustedSids) {
      if (t && ::EqualSid(sid, t.get())) return true;
    }
    return false;
  };
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr) {
    return "owned by no one";
  }
  if (!trusted(owner)) return "owned by another user (" + accountName(owner) + ")";

  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return "no access list";
  if (!present || dacl == nullptr) return "writable by everyone (no access list)";
  // What lets someone change the content, add or remove files in a folder, or take over the
  // access list. Reading, and attributes, are no one else's harm here.
  constexpr ACCESS_MASK kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                  WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    // An inherit-only entry is for what is made inside, not for this file or folder.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      continue;
    }
    // Both kinds begin with the same header, mask and SID.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    PSID who = &ace->SidStart;
    if ((ace->Mask & kChange) != 0 && !trusted(who)) {
      return "writable by other users (" + accountName(who) + ")";
    }
  }
  return std::nullopt;
}

Result<std::wstring> privateAccessSddl(bool folder) {
  std::wstring user = QEL_TRY(currentUserSid());
  const wchar_t* inherit = folder ? L"OICI" : L"";
  std::wstring sddl = L"D:P";
  for (const std::wstring& who : {user, std::wstring(L"SY"), std::wstring(L"BA")}) {
    sddl += L"(A;" + std::wstring(inherit) + L";FA;;;" + who + L")";
  }
  return sddl;
}

namespace {

// A protected access list for the current user, SYSTEM and Administrators; in a folder's,
// new files and folders inherit it.
class PrivateAccess {
 public:
  static Result<PrivateAccess> make(bool folder) {
    std::wstring sddl = QEL_TRY(privateAccessSddl(folder));
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                               nullptr)) {
      return fail(errorf("making an access list: {}", systemMessage(::GetLastError())));
    }
    PrivateAccess a;
    a.sd_.reset(sd);
    a.attrs_.nLength = sizeof a.attrs_;
    a.attrs_.lpSecurityDescriptor = sd;
    a.attrs_.bInheritHandle = FALSE;
    return a;
  }

  SECURITY_ATTRIBUTES* attributes() { return &attrs_; }

  // Puts the access list on an existing file or folder, replacing what it had.
  DWORD applyTo(const std::wstring& path) const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd_.get(), &present, &dacl, &defaulted)) {
      return ::GetLastError();
    }
    return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
  }

 private:
  std::unique_ptr<void, LocalFreer> sd_;
  SECURITY_ATTRIBUTES attrs_{};
};

bool isDirectory(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The parent of a directory path, or empty at a drive or share root.
std::string parentOf(const std::string& dir) {
  auto sep = dir.find_last_of("\\/");
  if (sep == std::string::npos || sep == 0) return {};
  std::string parent = dir.substr(0, sep);
  if (parent.size() == 2 && parent[1] == ':') return {};  // "C:"
  return parent;
}

// Refuses a file or folder of the configuration that another user could have written.
Result<void> trust(const std::string& path, HANDLE h, const std::wstring& userSid) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD e = ::GetSecurityInfo(h, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &sd);
  if (e != ERROR_SUCCESS) return fail(pathErr("reading the access list of", path, e));
  std::unique_ptr<void, LocalFreer> owned(sd);
  if (auto why = untrustedAccess(sd, userSid)) {
    return fail(errorf("bad owner or permissions on {}: {}; remove it and run qel login", path,
                       *why));
  }
  return {};
}

Result<void> makeDirs(const std::string& dir, PrivateAccess& access) {
  std::wstring w = widen(dir);
  if (isDirectory(w)) return {};
  if (std::string parent = parentOf(dir); !parent.empty()) QEL_CHECK(makeDirs(parent, access));
  if (!::CreateDirectoryW(w.c_str(), access.attributes())) {
    DWORD e = ::GetLastError();
    // Someone else may have made it meanwhile.
    if (e == ERROR_ALREADY_EXISTS && isDirectory(w)) return {};
    return fail(pathErr("mkdir", dir, e));
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> readFile(const std::string& path) {
  Handle f(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (f.get() == INVALID_HANDLE_VALUE) {
    f.release();
    DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return fail(pathErr("open", path, e));
  }
  // Only a file on disk: a pipe or a device could block or never end.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(f.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(errorf("read {}: not a regular file", path));
  }
  auto tooLarge = [&] {
    return fail(errorf("read {}: larger than {} KiB, too large for a configuration file", path,
                       kMaxConfigSize >> 10));
  };
  const std::wstring user = QEL_TRY(currentUserSid());
  QEL_CHECK(trust(path, f.get(), user));
  // The folder too: whoever may write there may put another file in this one's place.
  if (std::string dir = parentOf(path); !dir.empty()) {
    Handle d(::CreateFileW(widen(dir).c_str(), READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (d.get() == INVALID_HANDLE_VALUE) {
      d.release();
    } else {
      QEL_CHECK(trust(dir, d.get(), user));
    }
  }
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxConfigSize) return tooLarge();
  std::string content;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(f.get(), buf, sizeof buf, &n, nullptr)) {
      return fail(pathErr("read", path, ::GetLastError()));
    }
    if (n == 0) break;
    content.append(buf, n);
    if (content.size() > kMaxConfigSize) return tooLarge();
  }
  return content;
}

Result<void> makePrivateDir(const std::string& dir) {
  auto access = QEL_TRY(PrivateAccess::make(true));
  QEL_CHECK(makeDirs(dir, access));
  if (DWORD e = access.applyTo(widen(dir)); e != ERROR_SUCCESS) {
    return fail(pathErr("setting the access list of", dir, e));
  }
  return {};
}

Result<void> replacePrivateFile(const std::string& dir, const std::string& path,
                                std::string_view content) {
  auto access = QEL_TRY(PrivateAccess::make(false));
  // A name of its own: CREATE_NEW fails on a name taken, and the next number is tried.
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  auto seed = static_cast<unsigned long long>(now.QuadPart) ^ ::GetCurrentProcessId();
  std::string tmp;
  Handle f;
  DWORD err = 0;
  for (int attempt = 0; attempt < 100 && !f; ++attempt) {
    tmp = fmt::format("{}{}.config.toml.{:x}", dir, kPathSeparator, seed + attempt * 7919u);
    HANDLE h = ::CreateFileW(widen(tmp).c_str(), GENERIC_WRITE, 0, access.attributes(),
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      f.reset(h);
    } else if ((err = ::GetLastError()) != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (!f) return fail(pathErr("createtemp", fmt::format("{}{}.config.toml.*", dir, kPathSeparator), err));

  bool moved = false;
  struct Cleanup {
    const std::string& name;
    const bool& done;
    ~Cleanup() {
      if (!done) ::DeleteFileW(widen(name).c_str());
    }
  } cleanup{tmp, moved};

  while (!content.empty()) {
    DWORD n = 0;
    if (!::WriteFile(f.get(), content.data(), static_cast<DWORD>(content.size()), &n, nullptr)) {
      return fail(pathErr("write", tmp, ::GetLastError()));
    }
    content.remove_prefix(n);
  }
  // On disk before the move, so that a crash can leave the old file or the new one but never
  // an empty or half-written one.
  if (!::FlushFileBuffers(f.get())) return fail(pathErr("sync", tmp, ::GetLastError()));
  if (!::CloseHandle(f.release())) return fail(pathErr("close", tmp, ::GetLastError()));
  if (!::MoveFileExW(widen(tmp).c_str(), widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(errorf("rename {} {}: {}", tmp, path, systemMessage(::GetLastError())));
  }
  moved = true;
  return {};
}

}  // namespace qel::platform
