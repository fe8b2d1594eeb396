// The configuration file on Windows. Owner-only is an access list that lets in the current
// user, SYSTEM and the Administrators (as Windows does for a profile's own folders) and
// inherits nothing from the folder above: the counterpart of modes 0700 and 0600.

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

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

namespace {

// Entries that give no one anything: denials, audit and alarm entries, and labels. Every
// other kind, whether known here or not, is taken to grant its rights to the accounts it names.
bool grantsNothing(BYTE type) {
  constexpr BYTE kProcessTrustLabel = 0x14;
  switch (type) {
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_ACE_TYPE:
    case SYSTEM_ALARM_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
    case kProcessTrustLabel:
      return true;
    default:
      return false;
  }
}

// The SID that starts at offset in an entry, or null when no whole one fits there.
PSID sidAt(const ACE_HEADER* ace, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const BYTE*>(ace);
  constexpr std::size_t kFixed = 8;  // revision, count of sub-authorities, authority
  if (offset + kFixed > ace->AceSize) return nullptr;
  if (offset + ::GetSidLengthRequired(bytes[offset + 1]) > ace->AceSize) return nullptr;
  PSID sid = const_cast<BYTE*>(bytes + offset);
  return ::IsValidSid(sid) ? sid : nullptr;
}

// The accounts an entry grants its rights to, where its kind keeps them: an object entry puts
// its flags and up to two GUIDs before the SID, a compound one holds the server's SID and then
// the client's. A null in the list is an account that cannot be read.
std::vector<PSID> granteesOf(const ACE_HEADER* ace) {
  constexpr std::size_t kAfterMask = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
  switch (ace->AceType) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      if (ace->AceSize < kAfterMask + sizeof(DWORD)) return {nullptr};
      DWORD flags = 0;
      std::memcpy(&flags, reinterpret_cast<const BYTE*>(ace) + kAfterMask, sizeof flags);
      std::size_t offset = kAfterMask + sizeof flags;
      if ((flags & ACE_OBJECT_TYPE_PRESENT) != 0) offset += sizeof(GUID);
      if ((flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0) offset += sizeof(GUID);
      return {sidAt(ace, offset)};
    }
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE: {
      const std::size_t first = kAfterMask + 2 * sizeof(USHORT);
      PSID server = sidAt(ace, first);
      if (server == nullptr) return {nullptr};
      return {server, sidAt(ace, first + ::GetLengthSid(server))};
    }
    default:
      return {sidAt(ace, kAfterMask)};
  }
}

}  // namespace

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
    if (!::GetAce(dacl, i, &raw)) return "an unreadable access list";
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    // An inherit-only entry is for what is made inside, not for this file or folder.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || grantsNothing(header->AceType)) continue;
    // Every kind that grants keeps its mask right after the header.
    ACCESS_MASK mask = 0;
    if (header->AceSize < sizeof(ACE_HEADER) + sizeof mask) return "an unreadable access list";
    std::memcpy(&mask, static_cast<const BYTE*>(raw) + sizeof(ACE_HEADER), sizeof mask);
    if ((mask & kChange) == 0) continue;
    for (PSID who : granteesOf(header)) {
      if (who == nullptr) return "writable by other users (an entry naming no readable account)";
      if (!trusted(who)) return "writable by other users (" + accountName(who) + ")";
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

// Moves from over to. A file that another process holds open (another run reading it, a
// virus scanner, an indexer) cannot be replaced until it lets go, which takes moments: the
// move is tried again for about two seconds before it fails.
Result<void> replaceWith(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = widen(from);
  const std::wstring wideTo = widen(to);
  DWORD waitMs = 5;
  for (DWORD waited = 0;; waited += waitMs, waitMs = std::min<DWORD>(waitMs * 2, 100)) {
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD e = ::GetLastError();
    const bool held = (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) &&
                      !isDirectory(wideTo);  // a folder in the way never lets go
    if (!held || waited >= 2000) {
      return fail(errorf("rename {} {}: {}", from, to, systemMessage(e)));
    }
    ::Sleep(waitMs);
  }
}

}  // namespace

Result<void> trustFolder(const std::string& dir, const std::wstring& userSid) {
  Handle d(::CreateFileW(widen(dir).c_str(), READ_CONTROL,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (d.get() != INVALID_HANDLE_VALUE) return trust(dir, d.get(), userSid);
  d.release();
  // Only a folder that is gone has nothing to judge; one that cannot be opened is not trusted.
  if (DWORD e = ::GetLastError(); e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
    return fail(pathErr("reading the access list of", dir, e));
  }
  return {};
}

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
  if (std::string dir = parentOf(path); !dir.empty()) QEL_CHECK(trustFolder(dir, user));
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
  QEL_CHECK(replaceWith(tmp, path));
  moved = true;
  return {};
}

}  // namespace qel::platform
