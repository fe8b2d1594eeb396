// The sockets of the wire server (tests/unit/api/wire.hpp) on Windows: Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "unit/api/wire.hpp"

namespace qel::testing::wire {

namespace {

// Winsock is started once for the test run.
struct Started {
  Started() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
  }
};

SOCKET sock(std::intptr_t s) {
  return static_cast<SOCKET>(s);
}

}  // namespace

std::intptr_t listenOn(const std::string& host, int& port) {
  static Started started;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  int len = sizeof addr;
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(s, 16) != 0) {
    port = 0;
    return -1;
  }
  port = ntohs(addr.sin_port);
  return static_cast<std::intptr_t>(s);
}

bool readable(std::intptr_t s, std::chrono::milliseconds wait) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(sock(s), &set);
  timeval t{0, static_cast<long>(wait.count() * 1000)};
  return ::select(0, &set, nullptr, nullptr, &t) != 0;
}

std::intptr_t acceptOn(std::intptr_t listener) {
  SOCKET c = ::accept(sock(listener), nullptr, nullptr);
  if (c == INVALID_SOCKET) return -1;
  BOOL yes = TRUE;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  u_long nonBlocking = 1;
  ::ioctlsocket(c, FIONBIO, &nonBlocking);
  return static_cast<std::intptr_t>(c);
}

long receive(std::intptr_t s, char* buf, std::size_t n) {
  return ::recv(sock(s), buf, static_cast<int>(n), 0);
}

long sendSome(std::intptr_t s, const char* data, std::size_t n) {
  int sent = ::send(sock(s), data, static_cast<int>(n), 0);
  if (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  return sent;
}

bool writable(std::intptr_t s, std::chrono::milliseconds wait) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(sock(s), &set);
  timeval t{0, static_cast<long>(wait.count() * 1000)};
  return ::select(0, nullptr, &set, nullptr, &t) > 0;
}

void hangUp(std::intptr_t s) {
  ::shutdown(sock(s), SD_BOTH);
}

void closeSocket(std::intptr_t s) {
  if (s != -1) ::closesocket(sock(s));
}

}  // namespace qel::testing::wire
