#include "cli/prompt.hpp"

#include <functional>

#include "base/text.hpp"

namespace qel::cli {

Result<std::string> readLine(const app& a, std::string_view prompt) {
  a.err(prompt);
  std::function<void()> restore;
  if (a.env.HideInput) restore = a.env.HideInput();

  // One byte at a time, so that nothing after the line is taken from a shared input.
  std::string line;
  ErrorPtr readErr;
  for (;;) {
    char c;
    auto n = a.env.Stdin->read({&c, 1});
    if (!n) {
      readErr = n.error();
      break;
    }
    if (*n == 0) break;
    line += c;
    if (c == '\n') break;
  }

  if (restore) {
    restore();
    a.err("\n");  // the Enter the user typed was not echoed
  }
  if (readErr) return fail(readErr);
  return std::string(text::trimSpace(line));
}

}  // namespace qel::cli
