// Writes qel(1) from the command table, at build time. Refuses while a flag the program
// accepts is missing from its command's usage text, so the page cannot fall behind.

#include <cstdio>
#include <fstream>

#include "cli/describe/docs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qel-manpage OUTPUT\n", stderr);
    return 2;
  }
  auto missing = qel::cli::undocumentedFlags();
  if (!missing) {
    std::fprintf(stderr, "qel-manpage: %s\n", missing.error()->message().c_str());
    return 1;
  }
  if (!missing->empty()) {
    for (const auto& m : *missing) {
      std::fprintf(stderr, "qel-manpage: %s is not in the command's usage text\n", m.c_str());
    }
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << qel::cli::manPage(qel::cli::kGOOS);
  out.close();
  if (!out) {
    std::fprintf(stderr, "qel-manpage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
