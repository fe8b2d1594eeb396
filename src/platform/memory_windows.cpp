// The huge-page hint of io.hpp on Windows: none. Large pages there need a privilege a user's
// program does not hold, so buffers keep the system's usual pages.

#include "base/io.hpp"

namespace qel::io {

void preferHugePages(std::string&) {}

void preferHugePages(void*, std::size_t) {}

}  // namespace qel::io
