#pragma once
// The terminal the program was started from.

#include <functional>

namespace qel::platform {

// Switches echo of standard input off when it is a terminal, putting it back should a
// signal end the process meanwhile or stop it (and off again when it is continued in the
// foreground); returns the function that switches it back on and puts the signal handlers
// back as they were, or none.
std::function<void()> hideTerminalInput();

}  // namespace qel::platform
