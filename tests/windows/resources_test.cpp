// qel.exe's resources, read back through the system's own readers: the version that
// Properties and the installer show is the one `qel version` prints, and the application
// manifest is one the loader accepts (a malformed one keeps the program from starting on
// Windows), with each setting where the system looks for it. QEL_EXE names the program.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/buildinfo.hpp"
#include "platform/wide.hpp"

namespace qel::platform {
namespace {

std::wstring qelExe() {
  const char* path = std::getenv("QEL_EXE");
  return path != nullptr ? widen(path) : std::wstring();
}

// The version resource as a whole, as Explorer reads it.
class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring exe = qelExe();
    if (exe.empty()) GTEST_SKIP() << "QEL_EXE names no program";
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource: " << systemMessage(::GetLastError());
    data_.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, data_.data()));
  }

  // A string of the block the resource's own translation table names, as Properties finds it.
  std::string text(const wchar_t* name) {
    struct Translation {
      WORD language, codePage;
    }* translation = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation)) {
      return "(no translation table)";
    }
    std::wstring path = widen(fmt::format("\\StringFileInfo\\{:04x}{:04x}\\", translation->language,
                                          translation->codePage)) +
                        name;
    wchar_t* value = nullptr;
    if (!::VerQueryValueW(data_.data(), path.c_str(), reinterpret_cast<void**>(&value), &size)) {
      return "(missing)";
    }
    return narrow(std::wstring_view(value, size > 0 ? size - 1 : 0));
  }

  std::vector<char> data_;
};

TEST_F(VersionResource, NumbersAreTheVersionQelPrints) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(::VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  auto dotted = [](DWORD high, DWORD low) {
    return fmt::format("{}.{}.{}.{}", HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
  };
  std::string want = std::string(cli::kVersion) + ".0";
  EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), want);
  EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), want);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResource, TextsNameTheProgramItsVersionAndLicence) {
  EXPECT_EQ(text(L"FileVersion"), cli::kVersion);
  EXPECT_EQ(text(L"ProductVersion"), cli::kVersion);
  EXPECT_EQ(text(L"ProductName"), "qel");
  EXPECT_EQ(text(L"OriginalFilename"), "qel.exe");
  EXPECT_EQ(text(L"FileDescription"), "qel, a command-line client for a task-management service");
  EXPECT_EQ(text(L"CompanyName"), "the qel authors");
  std::string copyright = text(L"LegalCopyright");
  EXPECT_TRUE(copyright.starts_with("Copyright (c) ") &&
              copyright.ends_with(" the qel authors. MIT License."))
      << copyright;
}

// One setting of the manifest as the system reads it; "(refused)" when the loader would not
// take the manifest at all.
std::string manifestSetting(const wchar_t* space, const wchar_t* name) {
  std::wstring exe = qelExe();
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = exe.c_str();
  request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  HANDLE context = ::CreateActCtxW(&request);
  if (context == INVALID_HANDLE_VALUE) return "(refused)";
  wchar_t value[64] = {};
  SIZE_T written = 0;
  BOOL found = ::QueryActCtxSettingsW(0, context, space, name, value, std::size(value), &written);
  ::ReleaseActCtx(context);
  return found ? narrow(value) : "(unset)";
}

TEST(Manifest, IsAcceptedWithItsSettings) {
  if (qelExe().empty()) GTEST_SKIP() << "QEL_EXE names no program";
  EXPECT_EQ(
      manifestSetting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"),
      "true");
  EXPECT_EQ(
      manifestSetting(L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage"),
      "UTF-8");
}

}  // namespace
}  // namespace qel::platform
