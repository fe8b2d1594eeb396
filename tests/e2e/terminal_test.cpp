// qel on a terminal: the built binary on a pseudo-terminal of a given width, against the
// stand-in service. Colour, tables fitted to the window and the progress line there; the
// same commands into pipes give exactly the plain text.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "e2e/harness.hpp"
#include "exec.hpp"

namespace qel::e2e {
namespace {

// Which standard streams are the terminal; the others are pipes.
struct Streams {
  bool out = true;
  bool err = true;
};

struct TermResult {
  int code = -1;
  std::string screen;  // everything written to the terminal, byte for byte
  std::string out;     // standard output when it is a pipe
  std::string err;     // standard error when it is a pipe
};

// Runs the binary with exactly this environment on a new pseudo-terminal `columns` wide.
// Output processing is off, so the bytes arrive as qel wrote them (no CR before LF).
TermResult runOnTerminal(const std::vector<std::string>& args, const Vars& env,
                         unsigned short columns, Streams on = {}) {
  TermResult r;
  std::vector<std::string> all = {qelBinary()};
  all.insert(all.end(), args.begin(), args.end());
  const testing::ExecImage image(std::move(all), env);

  struct termios tio {};
  cfmakeraw(&tio);
  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = columns;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, &tio, &ws) != 0) return r;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(on.out ? slave : out[1], 1);
    ::dup2(on.err ? slave : err[1], 2);
    ::close(master);
    ::close(slave);
    image.exec();
  }
  ::close(slave);
  ::close(out[1]);
  ::close(err[1]);
  int fds[3] = {master, out[0], err[0]};
  std::string* into[3] = {&r.screen, &r.out, &r.err};
  char buf[8192];
  for (int open = 3; open > 0;) {
    pollfd p[3];
    int n = 0;
    int which[3];
    for (int i = 0; i < 3; ++i) {
      if (fds[i] >= 0) {
        p[n] = pollfd{fds[i], POLLIN, 0};
        which[n++] = i;
      }
    }
    if (::poll(p, static_cast<nfds_t>(n), 30000) <= 0) break;
    for (int k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      int i = which[k];
      auto got = ::read(fds[i], buf, sizeof buf);
      if (got > 0) {
        into[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {  // EIO: the terminal's last writer is gone
        ::close(fds[i]);
        fds[i] = -1;
        --open;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The text with the colour sequences taken out.
std::string uncoloured(std::string s) {
  for (std::size_t at; (at = s.find("\x1b[")) != std::string::npos;) {
    auto end = s.find('m', at);
    if (end == std::string::npos) break;
    s.erase(at, end + 1 - at);
  }
  return s;
}

// The lines a terminal shows at the end: a carriage return goes back to the line's start,
// and what follows overwrites what was there.
std::vector<std::string> shownLines(std::string_view bytes) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (char ch : bytes) {
    if (ch == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (ch == '\r') {
      col = 0;
    } else {
      std::string& l = lines.back();
      if (col < l.size()) {
        l[col] = ch;
      } else {
        l += ch;
      }
      ++col;
    }
  }
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

class Terminal : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    env["TERM"] = "xterm-256color";
  }
};

// Coloured on the terminal; without its colours exactly what a pipe gets, and a pipe gets
// no escape at all.
TEST_F(Terminal, ColouredTextIsThePipesTextInColour) {
  for (std::vector<std::string> args : {std::vector<std::string>{"ls"},
                                        {"ls", "--upcoming"},
                                        {"show", "#2"},
                                        {"tag", "ls"},
                                        {"priority", "ls"},
                                        {"done", "#1", "#6"},
                                        {"reopen", "#1", "#6"}}) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    auto coloured = runOnTerminal(args, env, 200);
    auto piped = runBin(args);
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(coloured.code, 0) << coloured.screen;
    EXPECT_NE(coloured.screen.find("\x1b["), std::string::npos) << coloured.screen;
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(uncoloured(coloured.screen), piped.out);
  }
}

TEST_F(Terminal, WhatTheColoursMark) {
  auto ls = runOnTerminal({"ls"}, env, 200).screen;
  EXPECT_NE(ls.find("\x1b[36m#1\x1b[0m"), std::string::npos) << ls;  // numbers in the accent
  EXPECT_NE(ls.find("\x1b[31m2026-03-09 !\x1b[0m"), std::string::npos) << ls;  // overdue
  EXPECT_NE(ls.find("\x1b[2mteam\x1b[0m"), std::string::npos) << ls;           // workspaces dim
  auto upcoming = runOnTerminal({"ls", "--upcoming"}, env, 200).screen;
  EXPECT_NE(upcoming.find("\x1b[1m"), std::string::npos) << upcoming;  // group headings bold
  server->with([&](devserver::State& st) { st.task(notes.id)->status = "in_progress"; });
  auto show = runOnTerminal({"show", "#2"}, env, 200).screen;
  EXPECT_NE(show.find("\x1b[35min_progress\x1b[0m"), std::string::npos) << show;
  EXPECT_NE(show.find("\x1b[2;36m#4\x1b[0m"), std::string::npos) << show;  // a done subtask dim
  auto failed = runOnTerminal({"show", "#99"}, env, 200);
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.screen.rfind("\x1b[31mqel show:\x1b[0m ", 0), 0u) << failed.screen;
}

// The service's colours: 24-bit where the terminal says so, else the nearest of the 256.
TEST_F(Terminal, ServiceColoursOfTagsAndPriorityLabels) {
  struct Case {
    const char* colorterm;
    const char* red;  // #d73a4a
  } cases[] = {{"truecolor", "38;2;215;58;74"}, {"24bit", "38;2;215;58;74"}, {"", "38;5;167"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colorterm);
    env["COLORTERM"] = c.colorterm;
    const std::string red = std::string("\x1b[") + c.red + "m";
    auto show = runOnTerminal({"show", "#2"}, env, 200).screen;
    EXPECT_NE(show.find("  Tags:     " + red + "urgent\x1b[0m"), std::string::npos) << show;
    auto tags = runOnTerminal({"tag", "ls", "-w", "team"}, env, 200).screen;
    EXPECT_EQ(tags, red + "urgent\x1b[0m\n");
    auto labels = runOnTerminal({"priority", "ls", "-w", "team"}, env, 200).screen;
    EXPECT_EQ(labels.rfind(red + "0  Urgent\x1b[0m\n", 0), 0u) << labels;
  }
  // A terminal of few colours shows none of the service's.
  env["TERM"] = "xterm";
  env["COLORTERM"] = "";
  EXPECT_EQ(runOnTerminal({"tag", "ls", "-w", "team"}, env, 200).screen, "urgent\n");
}

// A colour is the service's text: anything but '#' and six hex digits is left out, and
// nothing of it reaches the terminal.
TEST_F(Terminal, MalformedOrHostileColoursAreIgnored) {
  env["COLORTERM"] = "truecolor";
  for (const char* bad :
       {"red", "#fff", "#d73a4a\x1b[5m", "\x1b]0;owned\x07", "#d73a4z", "#d73a4a0", ""}) {
    SCOPED_TRACE(text::quote(bad));
    server->with([&](devserver::State& st) {
      st.tag(urgentTag)->color = bad;
      st.workspaceBySlug("team")->priorityLabels[0].color = bad;
    });
    EXPECT_EQ(runOnTerminal({"tag", "ls", "-w", "team"}, env, 200).screen, "urgent\n");
    auto labels = runOnTerminal({"priority", "ls", "-w", "team"}, env, 200).screen;
    EXPECT_EQ(labels.rfind("0  Urgent\n", 0), 0u) << labels;
    auto show = runOnTerminal({"show", "#2"}, env, 200).screen;
    EXPECT_NE(show.find("  Tags:     urgent\n"), std::string::npos) << show;
    for (const auto& s : {show, labels}) {
      EXPECT_EQ(s.find("\x1b]"), std::string::npos);
      EXPECT_EQ(s.find("\x1b[5"), std::string::npos);
    }
  }
}

TEST_F(Terminal, ConventionsTurnColourOffAndOn) {
  auto bare = [&](Vars vars) {
    auto r = runOnTerminal({"ls"}, vars, 200);
    return r.screen.find('\x1b') == std::string::npos;
  };
  Vars noColor = env, dumb = env;
  noColor["NO_COLOR"] = "1";
  dumb["TERM"] = "dumb";
  EXPECT_TRUE(bare(noColor));
  EXPECT_TRUE(bare(dumb));
  noColor["CLICOLOR_FORCE"] = "1";
  EXPECT_TRUE(bare(noColor)) << "NO_COLOR wins";

  // Forced into a pipe: coloured, and still not cut to any window.
  env["CLICOLOR_FORCE"] = "1";
  env["COLUMNS"] = "20";
  auto forced = runBin({"ls"});
  EXPECT_NE(forced.out.find("\x1b[36m#1\x1b[0m"), std::string::npos) << forced.out;
  env.erase("CLICOLOR_FORCE");
  env.erase("COLUMNS");
  EXPECT_EQ(uncoloured(forced.out), runBin({"ls"}).out);

  // JSON is never coloured, on a terminal or forced.
  for (std::vector<std::string> args : {std::vector<std::string>{"ls", "--json"},
                                        {"show", "#2", "--json"},
                                        {"tag", "ls", "--json"},
                                        {"priority", "ls", "--json"}}) {
    auto onTerminal = runOnTerminal(args, env, 200);
    EXPECT_EQ(onTerminal.screen, runBin(args).out);
    env["CLICOLOR_FORCE"] = "1";
    EXPECT_EQ(runBin(args).out.find('\x1b'), std::string::npos);
    env.erase("CLICOLOR_FORCE");
  }
}

// A 40-column window: the titles are cut at the 40th display column, wide characters taking
// two and combining marks none; a pipe gets them whole.
TEST_F(Terminal, TitlesFitTheWindow) {
  const std::string wide =
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe9\x95\xb7\xe3\x81\x84"
      "\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab\xe3\x81\xa7\xe3\x81\x99";
  const std::string marks =
      "Cafe\xcc\x81 cre\xcc\x80me bru\xcc\x82le\xcc\x81"
      "e for all";
  server->with([&](devserver::State& st) {
    st.task(milk.id)->title = wide;
    st.task(offer.id)->title = marks;
  });
  env["NO_COLOR"] = "1";
  auto r = runOnTerminal({"ls"}, env, 40);
  ASSERT_EQ(r.code, 0) << r.screen;
  // "#8  2026-03-09 !  team   waiting  " takes 34: the titles get 6 columns.
  EXPECT_NE(r.screen.find("  \xe6\x97\xa5\xe6\x9c\xac\xe2\x80\xa6\n"), std::string::npos)
      << r.screen;
  EXPECT_NE(r.screen.find("  Cafe\xcc\x81 \xe2\x80\xa6\n"), std::string::npos) << r.screen;
  for (const auto& line : text::split(r.screen, '\n')) {
    EXPECT_LE(text::columns(line), 40u) << line;
  }
  // COLUMNS is the window when set; marks on the last letter kept stay with it.
  env["COLUMNS"] = "43";
  r = runOnTerminal({"ls"}, env, 200);
  EXPECT_NE(r.screen.find("  Cafe\xcc\x81 cre\xcc\x80\xe2\x80\xa6\n"), std::string::npos)
      << r.screen;
  auto piped = runBin({"ls"});
  EXPECT_NE(piped.out.find(wide + "\n"), std::string::npos);
  EXPECT_NE(piped.out.find(marks + "\n"), std::string::npos);
}

// A description is wrapped to the window on a terminal and left as it is in a pipe.
TEST_F(Terminal, ShowWrapsTheDescription) {
  server->with([&](devserver::State& st) {
    st.task(release.id)->description = "one two three four five six\nseven";
  });
  env["NO_COLOR"] = "1";
  auto r = runOnTerminal({"show", "#2"}, env, 14);
  EXPECT_NE(r.screen.find("\none two three\nfour five six\nseven\n"), std::string::npos)
      << r.screen;
  EXPECT_NE(runBin({"show", "#2"}).out.find("\none two three four five six\nseven\n"),
            std::string::npos);
}

// A slow service and a batch of 50: the count goes by on standard error and is gone at the
// end; what stays on the screen is exactly the command's output.
TEST_F(Terminal, ProgressLineForALongBatch) {
  std::vector<std::string> args = {"done"};
  server->with([&](devserver::State& st) {
    for (int i = 0; i < 50; ++i) {
      devserver::NewTask wanted;
      wanted.workspace = inboxId;
      wanted.title = "batch " + std::to_string(i);
      auto t = st.addTask(wanted);
      args.push_back("#" + std::to_string(t.number));
    }
  });
  server->delay("POST", "/api/v1/tasks/", std::chrono::milliseconds(30), 50);
  auto r = runOnTerminal(args, env, 80);
  ASSERT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("/50"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.rfind("\rdone ", 0), 0u) << r.screen;
  auto lines = shownLines(uncoloured(r.screen));
  ASSERT_EQ(lines.size(), 50u) << r.screen;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(lines[i].rfind("done: #", 0), 0u) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(" batch " + std::to_string(i))) << lines[i];
  }

  // Standard error a pipe: no progress; a quick run: none either.
  server->with([&](devserver::State& st) {
    for (auto& ref : std::vector<std::string>(args.begin() + 1, args.end())) {
      st.taskByRef(ref)->status = "open";
    }
  });
  server->delay("POST", "/api/v1/tasks/", std::chrono::milliseconds(30), 50);
  auto piped = runOnTerminal(args, env, 80, {.out = true, .err = false});
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.screen.find('\r'), std::string::npos);
  auto quick = runOnTerminal({"reopen", args[1]}, env, 80);
  EXPECT_EQ(quick.screen.find('\r'), std::string::npos) << quick.screen;
}

}  // namespace
}  // namespace qel::e2e
