// Virtual-terminal mode: what is set on which console handle, and what is put back.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/console_windows.hpp"

namespace qel::platform {
namespace {

// Consoles by handle, with their modes; a handle that is not in the map is a pipe or file.
// A console whose mode cannot take the flag is one too old for it.
struct Fake {
  std::map<HANDLE, DWORD> modes;
  std::map<HANDLE, bool> refuses;
  std::vector<std::pair<HANDLE, DWORD>> sets;
};
Fake* gFake = nullptr;

BOOL WINAPI fakeGet(HANDLE h, LPDWORD mode) {
  auto it = gFake->modes.find(h);
  if (it == gFake->modes.end()) return FALSE;
  *mode = it->second;
  return TRUE;
}

BOOL WINAPI fakeSet(HANDLE h, DWORD mode) {
  gFake->sets.emplace_back(h, mode);
  if (gFake->refuses[h] && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return FALSE;
  gFake->modes[h] = mode;
  return TRUE;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override { gFake = &fake; }
  void TearDown() override { gFake = nullptr; }
  Fake fake;
  EscapeMode mode{ConsoleCalls{fakeGet, fakeSet}};
  HANDLE out = reinterpret_cast<HANDLE>(0x10), err = reinterpret_cast<HANDLE>(0x20);
};

constexpr DWORD kPlain = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr DWORD kVT = ENABLE_VIRTUAL_TERMINAL_PROCESSING;

TEST_F(Console, TurnsTheModeOnAndPutsBackWhatItFound) {
  fake.modes[out] = kPlain;
  EXPECT_TRUE(mode.enable(out));
  EXPECT_EQ(fake.modes[out], kPlain | kVT) << "the other flags stay as they were";
  mode.restore();
  EXPECT_EQ(fake.modes[out], kPlain);
  mode.restore();  // nothing left to put back
  EXPECT_EQ(fake.sets.size(), 2u);
}

TEST_F(Console, PipesOldConsolesAndConsolesAlreadyInTheModeAreLeftAlone) {
  EXPECT_FALSE(mode.enable(out)) << "a pipe";
  EXPECT_FALSE(mode.enable(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(mode.enable(nullptr));
  fake.modes[out] = kPlain;
  fake.refuses[out] = true;
  EXPECT_FALSE(mode.enable(out)) << "a console too old for escape sequences";
  fake.modes[err] = kPlain | kVT;
  EXPECT_TRUE(mode.enable(err));
  mode.restore();
  EXPECT_EQ(fake.modes[out], kPlain);
  EXPECT_EQ(fake.modes[err], kPlain | kVT);
  // Only the refused attempt was a change.
  ASSERT_EQ(fake.sets.size(), 1u);
  EXPECT_EQ(fake.sets[0], std::make_pair(out, kPlain | kVT));
}

// Standard output and standard error on one console: the second finds the mode on already,
// and the console ends as it began.
TEST_F(Console, TwoHandlesOnOneConsoleEndAsTheyBegan) {
  fake.modes[out] = kPlain;
  EXPECT_TRUE(mode.enable(out));
  EXPECT_TRUE(mode.enable(out));
  mode.restore();
  EXPECT_EQ(fake.modes[out], kPlain);
  EXPECT_EQ(fake.sets.size(), 2u);
}

}  // namespace
}  // namespace qel::platform
