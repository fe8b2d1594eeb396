#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "tempdir.hpp"

namespace qel::config {
namespace {

using qel::testing::modeOf;
using qel::testing::readFile;
using qel::testing::TempDir;
using qel::testing::writeFile;

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- Parse ------------------------------------------------------------------------------

TEST(ConfigParse, ReadsValuesAcrossTheLineForms) {
  auto m = Parse(
      "# a comment\r\n"
      "\r\n"
      "   \t\n"
      "url = \"https://api.example\"\r\n"
      "  token='C:\\Program Files\\qel'   # Windows path, backslashes kept\n"
      "other=\"a\\\"b\\\\c\\nd\\re\\tf\"#tight comment\n"
      "empty = \"\"\n"
      "lit = ''\n");
  ASSERT_TRUE(m) << m.error()->message();
  EXPECT_EQ((*m)["url"], "https://api.example");
  EXPECT_EQ((*m)["token"], "C:\\Program Files\\qel");
  EXPECT_EQ((*m)["other"], "a\"b\\c\nd\re\tf");
  EXPECT_EQ((*m)["empty"], "");
  EXPECT_EQ((*m)["lit"], "");
  EXPECT_EQ(m->size(), 5u);
}

TEST(ConfigParse, UnicodeEscapes) {
  struct Case {
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u00E9")", "\xC3\xA9"},
      {R"("\U0001F600")", "\xF0\x9F\x98\x80"},
      {R"("\u0041\u0042")", "AB"},
      {R"("\uD800")", "\xEF\xBF\xBD"},      // a surrogate is no scalar value
      {R"("\U00110000")", "\xEF\xBF\xBD"},  // above U+10FFFF
      {R"("\UFFFFFFFF")", "\xEF\xBF\xBD"},
      {"\"raw \xff bytes\"", "raw \xff bytes"},  // other bytes copied as they are
  };
  for (const auto& c : cases) {
    auto m = Parse("token = " + c.value + "\n");
    ASSERT_TRUE(m) << c.value << ": " << m.error()->message();
    EXPECT_EQ((*m)["token"], c.want) << c.value;
  }
}

TEST(ConfigParse, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"[section]\n", "line 1: expected key = \"value\""},
      {"url\n", "line 1: expected key = \"value\""},
      {"= \"x\"\n", "line 1: expected key = \"value\""},
      {"my key = \"x\"\n", "line 1: expected key = \"value\""},
      {"a[b] = \"x\"\n", "line 1: expected key = \"value\""},
      {"it's = \"x\"\n", "line 1: expected key = \"value\""},
      {"k\t2 = \"x\"\n", "line 1: expected key = \"value\""},
      {"# c\n\nurl = https://x\n", "line 3: value must be a quoted string"},
      {"url =\n", "line 1: value must be a quoted string"},
      {"url = 'abc\n", "line 1: unterminated literal string"},
      {"url = \"abc\n", "line 1: unterminated string"},
      {"url = \"abc\\\n", "line 1: unterminated escape"},
      {"url = \"\\u00e\"\n", "line 1: short unicode escape"},
      {"url = \"\\u00\n", "line 1: short unicode escape"},
      {"url = \"\\U0000e9\"\n", "line 1: short unicode escape"},
      {"url = \"\\u00g9\"\n", "line 1: bad unicode escape: parsing \"00g9\": invalid syntax"},
      {"url = \"\\u+0e9\"\n", "line 1: bad unicode escape: parsing \"+0e9\": invalid syntax"},
      {"url = \"C:\\Program Files\\qel\"\n", "line 1: unsupported escape \\P"},
      {"url = \"\\x41\"\n", "line 1: unsupported escape \\x"},
      {"url = \"x\" y\n", "line 1: unexpected \"y\" after the value"},
      {"url = 'x' z # c\n", "line 1: unexpected \"z # c\" after the value"},
      {"url = \"x\"\"\n", "line 1: unexpected \"\\\"\" after the value"},
      {"url = \"a\"\n# c\nurl = \"b\"\n", "line 3: duplicate key \"url\""},
      {"url = \"a\"\r\ntoken = \"t\"\r\n\r\nbad line\r\n", "line 4: expected key = \"value\""},
  };
  for (const auto& c : cases) {
    auto m = Parse(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error()->message(), c.want) << c.text;
  }
}

TEST(ConfigParse, EmptyAndCommentOnlyTexts) {
  for (std::string text : {"", "\n", "# only\n\n  # comments\r\n", "   "}) {
    auto m = Parse(text);
    ASSERT_TRUE(m) << text;
    EXPECT_TRUE(m->empty());
  }
}

// --- quote and Encode ---------------------------------------------------------------------

TEST(ConfigEncode, WritesTheThreeLines) {
  EXPECT_EQ(Encode("https://api.example", "tok"),
            "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
            "url = \"https://api.example\"\n"
            "token = \"tok\"\n");
  // A token kept elsewhere leaves no line, so that a file from before loses its old one.
  EXPECT_EQ(Encode("https://api.example", ""),
            "# qel configuration, written by `qel login`. Keep this file private (mode 0600).\n"
            "url = \"https://api.example\"\n");
}

TEST(ConfigEncode, QuotesEveryAwkwardCharacter) {
  EXPECT_EQ(quote("a\"b\\c\td\re\nf"), R"("a\"b\\c\td\u000De\nf")");
  EXPECT_EQ(quote(std::string("\x01\x1f\x7f", 3)), R"("\u0001\u001F\u007F")");
  EXPECT_EQ(quote(std::string("\0", 1)), R"("\u0000")");
  EXPECT_EQ(quote("\xC3\xA9 \xE2\x80\xA8"), "\"\xC3\xA9 \xE2\x80\xA8\"");
  EXPECT_EQ(quote("a\xff"), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(quote("\xC3"), "\"\xEF\xBF\xBD\"");  // cut-off sequence
}

TEST(ConfigEncode, RoundTripsThroughParse) {
  const std::string url = "https://h.example/p?q=\"1\"&r='2'#f";
  const std::string token = std::string("t\"o\\k\te\rn\n\x01\x7f \xC3\xA9 # =\0end", 24);
  auto m = Parse(Encode(url, token));
  ASSERT_TRUE(m) << m.error()->message();
  EXPECT_EQ((*m)["url"], url);
  EXPECT_EQ((*m)["token"], token);

  m = Parse(Encode("u", "bad\xff\xfe utf8"));
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["token"], "bad\xEF\xBF\xBD\xEF\xBF\xBD utf8");
}

// --- Path ---------------------------------------------------------------------------------

TEST(ConfigPath, PerSystem) {
  struct Case {
    std::string goos;
    std::map<std::string, std::string> vars;
    std::string want;  // or the error text
    bool ok = true;
  };
  const Case cases[] = {
      {"linux", {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/x/cfg/qel/config.toml"},
      {"linux", {{"XDG_CONFIG_HOME", "//x//cfg/./"}}, "/x/cfg/qel/config.toml"},
      {"linux",
       {{"XDG_CONFIG_HOME", "relative/cfg"}, {"HOME", "/home/u"}},
       "/home/u/.config/qel/config.toml"},
      {"linux", {{"HOME", "/home/u/"}}, "/home/u/.config/qel/config.toml"},
      {"linux", {{"HOME", "/home/u/../v"}}, "/home/v/.config/qel/config.toml"},
      {"darwin", {{"HOME", "/Users/u"}}, "/Users/u/.config/qel/config.toml"},
      {"linux", {{"XDG_CONFIG_HOME", "rel"}}, "neither XDG_CONFIG_HOME nor HOME is set", false},
      {"linux", {}, "neither XDG_CONFIG_HOME nor HOME is set", false},
      {"windows",
       {{"AppData", "C:\\Users\\u\\AppData\\Roaming"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
       "C:\\Users\\u\\AppData\\Roaming/qel/config.toml"},
  };
  ::unsetenv("AppData");
  for (const auto& c : cases) {
    auto p = Path(
        [&](std::string_view n) {
          auto it = c.vars.find(std::string(n));
          return it == c.vars.end() ? std::string() : it->second;
        },
        c.goos);
    if (c.ok) {
      ASSERT_TRUE(p) << c.want << ": " << p.error()->message();
      EXPECT_EQ(*p, c.want);
    } else {
      ASSERT_FALSE(p) << *p;
      EXPECT_EQ(p.error()->message(), c.want);
    }
  }
}

TEST(ConfigPath, WindowsFallsBackToTheProcessAppData) {
  auto empty = [](std::string_view) { return std::string(); };
  ::unsetenv("AppData");
  auto p = Path(empty, "windows");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error()->message(), "%AppData% is not defined");

  ::setenv("AppData", "D:\\Roaming", 1);
  p = Path(empty, "windows");
  ::unsetenv("AppData");
  ASSERT_TRUE(p) << p.error()->message();
  EXPECT_EQ(*p, "D:\\Roaming/qel/config.toml");
}

// --- Load ---------------------------------------------------------------------------------

TEST(ConfigLoad, MissingEmptyAndPartialFiles) {
  TempDir dir;
  auto v = Load(dir / "nope/config.toml");
  ASSERT_TRUE(v) << v.error()->message();
  EXPECT_EQ(v->url, "");
  EXPECT_EQ(v->token, "");

  writeFile(dir / "empty.toml", "");
  v = Load(dir / "empty.toml");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->url, "");

  writeFile(dir / "part.toml", "# c\nother = 'x'\ntoken = \"t\"\n");
  v = Load(dir / "part.toml");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->url, "");
  EXPECT_EQ(v->token, "t");
}

TEST(ConfigLoad, ErrorsStartWithThePath) {
  TempDir dir;
  const std::string path = dir / "config.toml";
  writeFile(path, "url = \"x\"\ntoken = t\n");
  auto v = Load(path);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error()->message(), path + ": line 2: value must be a quoted string");

  std::filesystem::create_directory(dir / "adir");
  v = Load(dir / "adir");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error()->message(), "read " + (dir / "adir") + ": not a regular file");

  writeFile(dir / "file", "x");
  v = Load(dir / "file/config.toml");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error()->message(), "open " + (dir / "file/config.toml") + ": not a directory");
}

// Files in the configuration's place that would hang the program, read without end, or
// read a great deal: each refused with the path named, none read.
TEST(ConfigLoad, OnlyASmallRegularFile) {
  TempDir dir;
  const std::string fifo = dir / "fifo/config.toml";
  std::filesystem::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir / "zero/config.toml";
  std::filesystem::create_directories(dir / "zero");
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string big = dir / "big/config.toml";
  writeFile(big, "# " + std::string(platform::kMaxConfigSize, 'x') + "\n");
  const std::string full = dir / "full/config.toml";
  std::string fits = "token = \"t\"\n#";
  fits.resize(platform::kMaxConfigSize, 'x');
  writeFile(full, fits);

  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {fifo, "read " + fifo + ": not a regular file"},
      {zero, "read " + zero + ": not a regular file"},
      {big, "read " + big + ": larger than 64 KiB, too large for a configuration file"},
  };
  for (const auto& c : cases) {
    auto v = Load(c.path);
    ASSERT_FALSE(v) << c.path;
    EXPECT_EQ(v.error()->message(), c.want);
  }
  auto v = Load(full);
  ASSERT_TRUE(v) << v.error()->message();
  EXPECT_EQ(v->token, "t");
}

// A file, or the directory holding it, that another user could have written may point the
// token at a server of theirs: it is refused.
TEST(ConfigLoad, RefusesWhatAnotherUserCouldHaveWritten) {
  TempDir dir;
  const std::string qelDir = dir / "qel";
  const std::string path = qelDir + "/config.toml";
  writeFile(path, "url = \"https://elsewhere.example\"\n");
  ::chmod(qelDir.c_str(), 0700);

  ::chmod(path.c_str(), 0620);
  auto v = Load(path);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error()->message(), "bad owner or permissions on " + path +
                                      ": writable by group or others; run: chmod 600 " + path);
  ::chmod(path.c_str(), 0602);
  EXPECT_FALSE(Load(path));

  ::chmod(path.c_str(), 0644);  // readable by others is no risk to the token's destination
  ::chmod(qelDir.c_str(), 0777);
  v = Load(path);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error()->message(), "bad owner or permissions on " + qelDir +
                                      ": writable by group or others; run: chmod 700 " + qelDir);
  ::chmod(qelDir.c_str(), 0755);
  ASSERT_TRUE(Load(path));

  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  v = Load(path);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error()->message(), "bad owner or permissions on " + path +
                                      ": owned by another user (uid 4242); remove it, or as "
                                      "root: chown 0 " + path + " && chmod 600 " + path);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(qelDir.c_str(), 4242, 4242), 0);
  v = Load(path);
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error()->message().starts_with("bad owner or permissions on " + qelDir +
                                               ": owned by another user (uid 4242)"));
}

// --- Save ---------------------------------------------------------------------------------

TEST(ConfigSave, CreatesPrivateFileAndDirectory) {
  TempDir dir;
  const std::string path = dir / "a/b/qel/config.toml";
  ASSERT_TRUE(Save(path, "https://u.example", "secret"));
  EXPECT_EQ(readFile(path), Encode("https://u.example", "secret"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir / "a/b/qel"), 0700u);
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  EXPECT_EQ(filesIn(dir / "a/b/qel"), std::vector<std::string>{"config.toml"});

  auto v = Load(path);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->url, "https://u.example");
  EXPECT_EQ(v->token, "secret");
}

TEST(ConfigSave, TightensExistingPermissionsAndReplacesTheFile) {
  TempDir dir;
  const std::string qelDir = dir / "qel";
  const std::string path = qelDir + "/config.toml";
  writeFile(path, "old content\n");
  ::chmod(qelDir.c_str(), 0755);
  ::chmod(path.c_str(), 0644);

  ASSERT_TRUE(Save(path, "https://new", "t2"));
  EXPECT_EQ(readFile(path), Encode("https://new", "t2"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(qelDir), 0700u);
  EXPECT_EQ(filesIn(qelDir), std::vector<std::string>{"config.toml"});
}

TEST(ConfigSave, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  // The path is a directory that is not empty: the temporary file is written, the rename
  // fails.
  const std::string path = dir / "qel/config.toml";
  writeFile(path + "/keep", "x");
  auto r = Save(path, "https://u", "t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error()->message().starts_with("rename " + (dir / "qel/.config.toml.")))
      << r.error()->message();
  EXPECT_EQ(filesIn(dir / "qel"), std::vector<std::string>{"config.toml"});
  EXPECT_EQ(readFile(path + "/keep"), "x");
}

TEST(ConfigSave, FailedWriteKeepsTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "qel/config.toml";
  writeFile(path, "old\n");
  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = Save(path, "https://u", "t");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error()->message().starts_with("write " + (dir / "qel/.config.toml.")))
      << r.error()->message();
  EXPECT_TRUE(r.error()->message().ends_with(": file too large")) << r.error()->message();
  EXPECT_EQ(readFile(path), "old\n");
  EXPECT_EQ(filesIn(dir / "qel"), std::vector<std::string>{"config.toml"});
}

TEST(ConfigSave, DirectoryThatCannotBeMadeFails) {
  TempDir dir;
  std::string parent;
  std::string want;
  if (::geteuid() == 0) {
    // Permissions do not stop root; a path under a file does.
    parent = dir / "file";
    writeFile(parent, "x");
    want = "mkdir " + parent + ": not a directory";
  } else {
    parent = dir / "ro";
    std::filesystem::create_directory(parent);
    ::chmod(parent.c_str(), 0500);
    want = "mkdir " + parent + "/qel: permission denied";
  }
  auto r = Save(parent + "/qel/config.toml", "https://u", "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->message(), want);
  EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace qel::config
