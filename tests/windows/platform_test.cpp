// The Windows platform files: UTF-16 at the system's edge, the environment, the configuration
// path, the private configuration file and the standard streams.

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#include <wincred.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/io.hpp"
#include "config/config.hpp"
#include "platform/env.hpp"
#include "platform/access_windows.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/streams.hpp"
#include "platform/terminal.hpp"
#include "platform/vault.hpp"
#include "platform/wide.hpp"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;

// A private folder for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("qel-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(next_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  fs::path path() const { return path_; }

 private:
  static inline int next_ = 0;
  fs::path path_;
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Sets a variable of the process for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[32768];
    DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
    if (n > 0) old_ = std::wstring(buf, n);
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(Wide, RoundTripsAndReplacesWhatIsNoUtf8) {
  const std::string text = "Café für Zoë ✓ 😀";
  EXPECT_EQ(widen(text), L"Café für Zoë ✓ \U0001F600");
  EXPECT_EQ(narrow(widen(text)), text);
  EXPECT_EQ(narrow(widen("a\xff" "b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(narrow(std::wstring(L"x") + wchar_t(0xD800)), "x\xEF\xBF\xBD");
}

TEST(Env, ReadsVariablesAsUtf8) {
  ScopedEnv token(L"QEL_TEST_TOKEN", L"tökén-✓");
  EXPECT_EQ(getenv("QEL_TEST_TOKEN"), "tökén-✓");
  std::wstring longValue(1000, L'é');
  ScopedEnv big(L"QEL_TEST_LONG", longValue.c_str());
  EXPECT_EQ(getenv("QEL_TEST_LONG"), narrow(longValue));
  EXPECT_EQ(getenv("QEL_TEST_UNSET_VARIABLE"), "");
}

TEST(ConfigPath, AppDataWithTheSystemsSeparator) {
  auto lookup = [](std::string appData) {
    return [appData](std::string_view name) {
      return name == "AppData" ? appData : std::string();
    };
  };
  EXPECT_EQ(config::Path(lookup(R"(C:\Users\Zoë\AppData\Roaming)"), "windows").value(),
            R"(C:\Users\Zoë\AppData\Roaming\qel\config.toml)");
  EXPECT_EQ(config::Path(lookup("C:/Users/z/AppData/Roaming/"), "windows").value(),
            R"(C:\Users\z\AppData\Roaming\qel\config.toml)");
  // A profile redirected to a network share keeps the share's two leading separators.
  EXPECT_EQ(config::Path(lookup(R"(\\server\profiles\z\AppData)"), "windows").value(),
            R"(\\server\profiles\z\AppData\qel\config.toml)");

  ScopedEnv own(L"AppData", L"D:\\Prof\u00EEl\\Roaming");
  EXPECT_EQ(config::Path(lookup(""), "windows").value(), R"(D:\Profîl\Roaming\qel\config.toml)");
  ScopedEnv none(L"AppData", nullptr);
  auto missing = config::Path(lookup(""), "windows");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error()->message(), "%AppData% is not defined");
}

// The access list as (SID text, access mask) pairs, and whether it is protected from
// inheriting the folder's.
struct Access {
  std::vector<std::pair<std::wstring, DWORD>> entries;
  bool isProtected = false;
};

Access describe(PSECURITY_DESCRIPTOR sd, PACL dacl) {
  Access out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  out.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* sid = nullptr;
    ::ConvertSidToStringSidW(&allowed->SidStart, &sid);
    out.entries.emplace_back(sid, allowed->Mask);
    ::LocalFree(sid);
  }
  return out;
}

Access accessOf(const std::string& path) {
  Access out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = ::GetNamedSecurityInfoW(widen(path).c_str(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                     &sd);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS)) << path;
  if (rc != ERROR_SUCCESS) return out;
  out = describe(sd, dacl);
  ::LocalFree(sd);
  return out;
}

std::wstring currentUser() { return currentUserSid().value(); }

// Wine keeps no access lists on its files (it answers with one made up from the Unix
// modes, which it does not narrow either): what qel asks for is checked as the descriptor it
// hands to the system, and what the system keeps only on Windows itself.
bool underWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

Access accessOfSddl(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &sd, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  Access out = describe(sd, dacl);
  ::LocalFree(sd);
  return out;
}

TEST(PrivateFiles, OnlyTheUserSystemAndAdministrators) {
  const std::vector<std::pair<std::wstring, DWORD>> expected = {
      {currentUser(), FILE_ALL_ACCESS}, {L"S-1-5-18", FILE_ALL_ACCESS},
      {L"S-1-5-32-544", FILE_ALL_ACCESS}};
  for (bool folder : {true, false}) {
    auto sddl = privateAccessSddl(folder);
    ASSERT_TRUE(sddl) << sddl.error()->message();
    auto a = accessOfSddl(*sddl);
    EXPECT_TRUE(a.isProtected);
    EXPECT_EQ(a.entries, expected);
  }

  TempDir tmp;
  const std::string dir = tmp.str() + "\\qel\\nested";
  ASSERT_TRUE(makePrivateDir(dir));
  ASSERT_TRUE(makePrivateDir(dir));  // a folder that exists is fine
  const std::string path = dir + "\\config.toml";
  ASSERT_TRUE(replacePrivateFile(dir, path, "first\n"));
  ASSERT_TRUE(replacePrivateFile(dir, path, "url = \"x\"\ntoken = \"Zoë\"\n"));
  EXPECT_EQ(slurp(path), "url = \"x\"\ntoken = \"Zoë\"\n");  // no CR added
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.toml"});

  if (underWine()) return;
  for (const std::string& p : {dir, path, tmp.str() + "\\qel"}) {
    SCOPED_TRACE(p);
    auto a = accessOf(p);
    EXPECT_TRUE(a.isProtected);
    EXPECT_EQ(a.entries, expected);
  }
}

TEST(PrivateFiles, AFailedReplaceLeavesNoTemporaryFile) {
  TempDir tmp;
  const std::string dir = tmp.str();
  const std::string path = dir + "\\config.toml";
  fs::create_directory(path);  // a folder where the file should go: the move fails
  auto r = replacePrivateFile(dir, path, "token = \"t\"\n");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error()->message().starts_with("rename " + dir + "\\.config.toml.")) << r.error()->message();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
  EXPECT_TRUE(fs::is_directory(path));
}

// Replaces while others read the file: another run reading it, and something that holds it
// open a while as a virus scanner or an indexer does. Each replace waits for them to let go,
// and every read finds one writer's whole text.
TEST(PrivateFiles, ReplacedWhileOthersReadIt) {
  TempDir tmp;
  const std::string dir = tmp.str();
  const std::string path = dir + "\\config.toml";
  std::vector<std::string> contents;
  for (char c = 'a'; c < 'g'; ++c)
    contents.push_back("token = \"" + std::string(20000, c) + "\"\n");
  ASSERT_TRUE(replacePrivateFile(dir, path, contents[0]));

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::vector<std::string> badReads;
  std::thread reader([&] {
    while (writing) {
      auto r = readFile(path);
      if (!r) {
        badReads.push_back(r.error()->message());
      } else if (!*r || std::find(contents.begin(), contents.end(), **r) == contents.end()) {
        badReads.push_back(*r ? "a torn file of " + std::to_string((*r)->size()) + " bytes"
                              : "no file");
      }
      ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::thread holder([&] {
    while (writing) {
      HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<std::optional<std::string>> failures(contents.size());
  std::vector<std::thread> writers;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    writers.emplace_back([&, i] {
      if (auto r = replacePrivateFile(dir, path, contents[i]); !r)
        failures[i] = r.error()->message();
    });
  }
  for (auto& w : writers) w.join();
  writing = false;
  reader.join();
  holder.join();

  for (const auto& f : failures) EXPECT_EQ(f, std::nullopt) << *f;
  EXPECT_EQ(badReads, std::vector<std::string>{});
  EXPECT_GT(reads.load(), 0);
  EXPECT_NE(std::find(contents.begin(), contents.end(), slurp(path)), contents.end());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
}

TEST(ReadFile, WhatIsReadAndWhatIsRefused) {
  TempDir tmp;
  EXPECT_EQ(readFile(tmp.str() + "\\missing.toml").value(), std::nullopt);
  EXPECT_EQ(readFile(tmp.str() + "\\no\\such\\folder.toml").value(), std::nullopt);

  std::ofstream(tmp.path() / "crlf.toml", std::ios::binary) << "url = \"u\"\r\n";
  EXPECT_EQ(readFile(tmp.str() + "\\crlf.toml").value(), "url = \"u\"\r\n");

  auto dir = readFile(tmp.str());
  ASSERT_FALSE(dir);
  EXPECT_NE(dir.error()->message().find(tmp.str()), std::string::npos) << dir.error()->message();

  std::ofstream(tmp.path() / "big.toml", std::ios::binary) << std::string((64 << 10) + 1, '#');
  auto big = readFile(tmp.str() + "\\big.toml");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error()->message(),
            "read " + tmp.str() + "\\big.toml: larger than 64 KiB, too large for a configuration file");
}

// An owner and an access list in SDDL, judged as readFile judges the configuration's.
std::optional<std::string> judge(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &sd, nullptr))
      << narrow(sddl);
  auto why = untrustedAccess(sd, currentUser());
  ::LocalFree(sd);
  return why;
}

TEST(ReadFile, TrustsOnlyWhatNoOtherUserCanChange) {
  const std::wstring me = currentUser();
  const std::wstring mine = L"(A;;FA;;;" + me + L")";
  struct Case {
    std::wstring sddl;
    std::string refusal;  // how the reason begins; empty: trusted
  };
  const std::vector<Case> cases = {
      {L"O:" + me + L"D:P" + mine + L"(A;;FA;;;SY)(A;;FA;;;BA)", ""},
      {L"O:SYD:" + mine, ""},
      {L"O:BAD:" + mine, ""},
      {L"O:" + me + L"D:", ""},                                    // no one at all may open it
      {L"O:" + me + L"D:" + mine + L"(A;;0x1200a9;;;WD)", ""},     // everyone may read
      {L"O:" + me + L"D:" + mine + L"(A;OICIIO;FA;;;BU)", ""},     // only for what is made inside
      {L"O:" + me + L"D:" + mine + L"(D;;FA;;;WD)", ""},           // a denial
      {L"O:BUD:" + mine, "owned by another user ("},
      {L"O:S-1-5-21-1-2-3-1001D:" + mine, "owned by another user (S-1-5-21-1-2-3-1001)"},
      {L"O:" + me + L"D:" + mine + L"(A;;0x1301ff;;;WD)", "writable by other users ("},
      {L"O:" + me + L"D:" + mine + L"(A;;0x4;;;BU)", "writable by other users ("},      // append
      {L"O:" + me + L"D:" + mine + L"(A;;0x40;;;AU)", "writable by other users ("},     // delete child
      {L"O:" + me + L"D:" + mine + L"(A;;WD;;;BU)", "writable by other users ("},       // WRITE_DAC
      {L"O:" + me + L"D:" + mine + L"(A;;GW;;;BU)", "writable by other users ("},
      {L"O:" + me + L"D:" + mine + L"(A;OICI;GA;;;S-1-5-21-1-2-3-1001)",
       "writable by other users (S-1-5-21-1-2-3-1001)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.sddl));
    auto why = judge(c.sddl);
    if (c.refusal.empty()) {
      EXPECT_EQ(why, std::nullopt) << *why;
    } else {
      ASSERT_TRUE(why.has_value());
      EXPECT_TRUE(why->starts_with(c.refusal)) << *why;
    }
  }
  EXPECT_EQ(judge(L"O:" + me + L"D:" + mine + L"(A;;FA;;;WD)"),
            "writable by other users (Everyone)");

  // No access list at all lets everyone in (SDDL cannot say so under wine).
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  PSID user = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(me.c_str(), &user));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&open, user, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_EQ(untrustedAccess(&open, me), "writable by everyone (no access list)");
  ::LocalFree(user);
}

// The folder that holds the configuration: one that is gone has nothing to judge; one that
// cannot be opened to read its access list is not trusted.
TEST(ReadFile, AFolderThatCannotBeOpenedIsNotTrusted) {
  TempDir tmp;
  EXPECT_TRUE(trustFolder(tmp.str(), currentUser()));
  EXPECT_TRUE(trustFolder(tmp.str() + "\\gone", currentUser()));
  const std::string unopenable = tmp.str() + "\\no<such>name";
  auto r = trustFolder(unopenable, currentUser());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error()->message().starts_with("reading the access list of " + unopenable + ": "))
      << r.error()->message();
}

// One entry of an access list as its bytes, for the kinds SDDL cannot write: the header,
// the mask, what the kind keeps before its SIDs (an object entry's flags and GUIDs, a compound
// entry's kind), then the SIDs.
struct RawEntry {
  BYTE type;
  ACCESS_MASK mask;
  std::vector<BYTE> beforeSids;
  std::vector<std::wstring> sids;
};

std::vector<BYTE> objectPart(DWORD flags) {
  std::vector<BYTE> out(sizeof flags);
  std::memcpy(out.data(), &flags, sizeof flags);
  std::size_t guids =
      ((flags & ACE_OBJECT_TYPE_PRESENT) != 0) + ((flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0);
  for (std::size_t i = 0; i < guids * sizeof(GUID); ++i) out.push_back(static_cast<BYTE>(0xA0 + i));
  return out;
}

// Owned by the current user, with one entry; judged as readFile judges the configuration's.
std::optional<std::string> judgeRaw(const RawEntry& e) {
  std::vector<BYTE> ace(sizeof(ACE_HEADER));
  auto append = [&](const void* p, std::size_t n) {
    ace.insert(ace.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
  };
  append(&e.mask, sizeof e.mask);
  append(e.beforeSids.data(), e.beforeSids.size());
  for (const auto& text : e.sids) {
    PSID sid = nullptr;
    EXPECT_TRUE(::ConvertStringSidToSidW(text.c_str(), &sid)) << narrow(text);
    append(sid, ::GetLengthSid(sid));
    ::LocalFree(sid);
  }
  ACE_HEADER header{e.type, 0, static_cast<WORD>(ace.size())};
  std::memcpy(ace.data(), &header, sizeof header);

  std::vector<DWORD> aclBytes((sizeof(ACL) + ace.size() + 3) / 4);
  auto* acl = reinterpret_cast<ACL*>(aclBytes.data());
  *acl = ACL{ACL_REVISION_DS, 0, static_cast<WORD>(aclBytes.size() * 4), 1, 0};
  std::memcpy(acl + 1, ace.data(), ace.size());

  SECURITY_DESCRIPTOR sd{};
  EXPECT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  PSID owner = nullptr;
  EXPECT_TRUE(::ConvertStringSidToSidW(currentUser().c_str(), &owner));
  EXPECT_TRUE(::SetSecurityDescriptorOwner(&sd, owner, FALSE));
  EXPECT_TRUE(::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  auto why = untrustedAccess(&sd, currentUser());
  ::LocalFree(owner);
  return why;
}

// Every kind of entry grants its rights except denials, audit and alarm entries and labels;
// each kind's accounts are read where that kind keeps them.
TEST(ReadFile, EveryKindOfEntryThatGrants) {
  const std::wstring other = L"S-1-5-21-1-2-3-1001";
  const std::string refused = "writable by other users (S-1-5-21-1-2-3-1001)";
  const DWORD both = ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT;
  const std::vector<BYTE> compound = {1, 0, 0, 0};  // impersonation, reserved
  struct Case {
    std::string name;
    RawEntry entry;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"allowed", {ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, {}, {other}}, refused},
      {"object",
       {ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, objectPart(0), {other}},
       refused},
      {"object with a type",
       {ACCESS_ALLOWED_OBJECT_ACE_TYPE,
        FILE_WRITE_DATA,
        objectPart(ACE_OBJECT_TYPE_PRESENT),
        {other}},
       refused},
      {"object with both types",
       {ACCESS_ALLOWED_OBJECT_ACE_TYPE, GENERIC_WRITE, objectPart(both), {other}},
       refused},
      {"callback object",
       {ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE,
        DELETE,
        objectPart(ACE_INHERITED_OBJECT_TYPE_PRESENT),
        {other}},
       refused},
      {"compound",
       {ACCESS_ALLOWED_COMPOUND_ACE_TYPE, FILE_ALL_ACCESS, compound, {L"S-1-5-18", other}},
       refused},
      {"a kind not known here", {0x30, FILE_ALL_ACCESS, {}, {other}}, refused},
      // The GUIDs are not taken for the account: the user's own object entry is trusted.
      {"own object",
       {ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, objectPart(both), {currentUser()}},
       std::nullopt},
      {"compound of the trusted",
       {ACCESS_ALLOWED_COMPOUND_ACE_TYPE, FILE_ALL_ACCESS, compound, {L"S-1-5-18", currentUser()}},
       std::nullopt},
      {"object read only",
       {ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_GENERIC_READ, objectPart(0), {other}},
       std::nullopt},
      {"denied object",
       {ACCESS_DENIED_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, objectPart(0), {other}},
       std::nullopt},
      {"denied callback",
       {ACCESS_DENIED_CALLBACK_ACE_TYPE, FILE_ALL_ACCESS, {}, {other}},
       std::nullopt},
      {"audit", {SYSTEM_AUDIT_ACE_TYPE, FILE_ALL_ACCESS, {}, {other}}, std::nullopt},
      {"audit object",
       {SYSTEM_AUDIT_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, objectPart(0), {other}},
       std::nullopt},
      {"label",
       {SYSTEM_MANDATORY_LABEL_ACE_TYPE, FILE_ALL_ACCESS, {}, {L"S-1-16-8192"}},
       std::nullopt},
      {"no account in it",
       {ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, objectPart(both), {}},
       "writable by other users (an entry naming no readable account)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeRaw(c.entry), c.refusal);
  }
}

// What other processes read as the command line is the process block's copy, which
// GetCommandLineW shows; GetCommandLineA is a narrow copy made at start-up.
TEST(Process, HideArgumentBlanksTheCommandLineOthersRead) {
  // Found as another process finds it: the process's basic information names its block.
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  ASSERT_NE(query, nullptr);
  PROCESS_BASIC_INFORMATION info{};
  ASSERT_EQ(query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr), 0);
  const auto* params = info.PebBaseAddress->ProcessParameters;
  auto block = [&] {
    return std::wstring(params->CommandLine.Buffer, params->CommandLine.Length / sizeof(wchar_t));
  };
  const std::wstring before = block();
  // The program's own name stands in for a secret: it is on every command line.
  const std::string secret = "qel_unit_tests";
  ASSERT_NE(before.find(widen(secret)), std::wstring::npos) << narrow(before);
  ASSERT_NE(std::string(::GetCommandLineA()).find(secret), std::string::npos);

  hideArgument(secret);
  const std::wstring after = block();
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.find(widen(secret)), std::wstring::npos) << narrow(after);
  EXPECT_EQ(std::wstring(::GetCommandLineW()), after);
  EXPECT_EQ(std::string(::GetCommandLineA()).find(secret), std::string::npos);
}

// The standard streams redirected to a file for one scope.
class RedirectedStream {
 public:
  RedirectedStream(DWORD which, const fs::path& file, DWORD access, DWORD disposition)
      : which_(which), old_(::GetStdHandle(which)) {
    handle_ = ::CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::SetStdHandle(which, handle_);
  }
  ~RedirectedStream() {
    ::SetStdHandle(which_, old_);
    ::CloseHandle(handle_);
  }

 private:
  DWORD which_;
  HANDLE old_;
  HANDLE handle_;
};

// Entries per URL, any bytes as the secret, and the size Credential Manager allows.
TEST(Vault, CredentialManagerKeepsOneEntryPerURL) {
  auto opened = openVault();
  ASSERT_TRUE(opened) << opened.error()->message();
  ASSERT_NE(*opened, nullptr);
  Vault& v = **opened;
  const std::string a = "https://a.test/" + std::to_string(::GetCurrentProcessId());
  const std::string b = a + "/b";
  struct Cleanup {
    std::vector<std::wstring> names;
    ~Cleanup() {
      for (auto& n : names) ::CredDeleteW(n.c_str(), CRED_TYPE_GENERIC, 0);
    }
  } cleanup{{widen("qel:" + a), widen("qel:" + b)}};

  auto none = v.read(a);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  const std::string token = "t\xC3\xB6k\xC3\xA9n \"\\\t\xF0\x9F\x98\x80";
  ASSERT_TRUE(v.store(a, token));
  ASSERT_TRUE(v.store(b, "other"));
  EXPECT_EQ(v.read(a).value(), token);
  ASSERT_TRUE(v.store(a, "replaced"));
  EXPECT_EQ(v.read(a).value(), "replaced");
  EXPECT_EQ(v.read(b).value(), "other");

  PCREDENTIALW cred = nullptr;
  ASSERT_TRUE(::CredReadW(widen("qel:" + a).c_str(), CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  ::CredFree(cred);

  const std::string largest(5 * 512, 'x');
  ASSERT_TRUE(v.store(a, largest));
  EXPECT_EQ(v.read(a).value(), largest);
  auto tooLong = v.store(a, largest + "x");
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error()->message(), "it takes 2560 bytes at most, the token has 2561");
  EXPECT_EQ(v.read(a).value(), largest);
}

TEST(Streams, FilesAndPipesGetTheBytesAsWritten) {
  TempDir tmp;
  {
    RedirectedStream out(STD_OUTPUT_HANDLE, tmp.path() / "out.txt", GENERIC_WRITE, CREATE_ALWAYS);
    platform::FdWriter w(1);
    ASSERT_TRUE(w.write("a\nCaf\xC3"));  // a character split across two writes
    ASSERT_TRUE(w.write("\xA9 ✓\r\n"));
  }
  EXPECT_EQ(slurp(tmp.path() / "out.txt"), "a\nCafé ✓\r\n");

  std::ofstream(tmp.path() / "in.txt", std::ios::binary) << "tökén\nline 2\n";
  RedirectedStream in(STD_INPUT_HANDLE, tmp.path() / "in.txt", GENERIC_READ, OPEN_EXISTING);
  platform::FdReader r(0);
  EXPECT_EQ(io::readAll(r).value(), "tökén\nline 2\n");
  // Not a console: no echo to switch off.
  EXPECT_FALSE(static_cast<bool>(hideTerminalInput()));
}

}  // namespace
}  // namespace qel::platform
