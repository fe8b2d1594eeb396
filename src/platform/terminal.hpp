#pragma once
// The terminal the program was started from.

#include <cstddef>
#include <functional>

namespace qel::platform {

// Switches echo of standard input off when it is a terminal, putting it back should a
// signal end the process meanwhile or stop it (and off again when it is continued in the
// foreground); returns the function that switches it back on and puts the signal handlers
// back as they were, or none.
std::function<void()> hideTerminalInput();

// Standard output and standard error as terminals for this run: whether each is one that
// takes colour escape sequences, and the width of standard output's window. On Windows a
// console takes them only in virtual-terminal mode, which this turns on while the object
// lives and then puts back as it was; a console that refuses it counts as no terminal.
class TerminalOutput {
 public:
  TerminalOutput();
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  bool stdoutTerminal() const { return out_; }
  bool stderrTerminal() const { return err_; }
  // Standard output's window in columns; 0 when it is no terminal or its size is unknown.
  std::size_t columns() const;

 private:
  bool out_ = false;
  bool err_ = false;
};

}  // namespace qel::platform
