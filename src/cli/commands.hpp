#pragma once
// The command table rows. Each command's handler and usage text live in the file named after
// it; the table in cli.cpp lists them in the order of the overall usage.

#include "cli/app.hpp"

namespace qel::cli {

command loginCommand();
command addCommand();
command lsCommand();
command showCommand();
command editCommand();
command doneCommand();
command reopenCommand();
command rmCommand();
command restoreCommand();
command mvCommand();
command tagCommand();
command categoryCommand();
command priorityCommand();
command versionCommand();

}  // namespace qel::cli
