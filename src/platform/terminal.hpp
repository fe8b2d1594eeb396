#pragma once
// The terminal the program was started from.

#include <functional>

namespace qel::platform {

// Switches echo of standard input off when it is a terminal, putting it back should a
// signal end the process meanwhile; returns the function that switches it back on, or none.
std::function<void()> hideTerminalInput();

}  // namespace qel::platform
