#pragma once
// The process itself: how it meets a closed pipe, and its own command line.

#include <string_view>

namespace qel::platform {

// Writes to a pipe whose reader has gone fail (EPIPE) instead of ending the process, so that
// the work asked for is finished and the exit code is the run's own.
void ignoreBrokenPipe();

// Keeps main's argument vector: the memory other local users see as the command line.
void keepArguments(int argc, char** argv);

// Blanks a secret given on the command line in that memory (every argument that is the
// secret, and the value of every "--flag=secret"), so that it does not stay readable in the
// process list. The program's own copies are not touched.
void hideArgument(std::string_view secret);

}  // namespace qel::platform
