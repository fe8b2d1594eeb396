// The sockets of the wire server on every system but Windows.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "unit/api/wire.hpp"

namespace qel::testing::wire {

// The port in the address is left at 0, so the system picks a free one and getsockname reads it
// back. On failure the caller gets -1 and port 0.
std::intptr_t listenOn(const std::string& host, int& port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  socklen_t len = sizeof addr;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(s, 16) != 0) {
    port = 0;
    return -1;
  }
  port = ntohs(addr.sin_port);
  return s;
}

// Poll also reports a closed or failed socket, so the next read finds out about the end. A
// negative socket is ignored and just times out.
bool readable(std::intptr_t s, std::chrono::milliseconds wait) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

std::intptr_t acceptOn(std::intptr_t listener) {
  int c = ::accept(static_cast<int>(listener), nullptr, nullptr);
  if (c < 0) return -1;
  // Without it, a second answer on a kept-alive connection waits for a delayed ACK.
  int yes = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ::fcntl(c, F_SETFL, ::fcntl(c, F_GETFL) | O_NONBLOCK);
  return c;
}

long receive(std::intptr_t s, char* buf, std::size_t n) {
  return ::recv(static_cast<int>(s), buf, n, 0);
}

// MSG_NOSIGNAL makes a send to a client that has gone return an error instead of raising SIGPIPE,
// which would end the test process. A full buffer or an interrupted call counts as 0, so the
// caller tries again.
long sendSome(std::intptr_t s, const char* data, std::size_t n) {
  long sent = ::send(static_cast<int>(s), data, n, MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return sent;
}

bool writable(std::intptr_t s, std::chrono::milliseconds wait) {
  pollfd p{static_cast<int>(s), POLLOUT, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

void hangUp(std::intptr_t s) {
  ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void closeSocket(std::intptr_t s) {
  // The check lets a listener that failed to open, held as -1, be passed here.
  if (s >= 0) ::close(static_cast<int>(s));
}

}  // namespace qel::testing::wire
