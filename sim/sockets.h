// The simulator's sockets: the POSIX calls it is written with, on both
// systems. On POSIX this is the system's own headers. On Windows the same
// names are mapped onto Windows Sockets: poll over WSAPoll (a descriptor
// that is not a socket, standard input, is left out: the operator channel
// takes its place there), close over closesocket, the non-blocking switch
// of fcntl over ioctlsocket, and send, recv and poll set errno from the
// Windows Sockets error, so the callers' EAGAIN, ECONNRESET and EINTR tests
// hold. Windows Sockets is started before main.
#pragma once

#ifndef _WIN32

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#else

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <io.h>

#include <cerrno>
#include <csignal>
#include <vector>

namespace sim_sockets {

inline const bool kStarted = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

inline int errno_from_winsock() {
  switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK:
      return EAGAIN;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return ECONNRESET;
    case WSAEINTR:
      return EINTR;
    default:
      return EIO;
  }
}

struct PollFd {
  int fd;
  short events;
  short revents;
};

inline int poll(PollFd* fds, size_t count, int timeout_ms) {
  std::vector<WSAPOLLFD> sockets;
  std::vector<size_t> index;
  for (size_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd == 0) continue;  // standard input: not a socket
    sockets.push_back(WSAPOLLFD{static_cast<SOCKET>(fds[i].fd), fds[i].events, 0});
    index.push_back(i);
  }
  if (sockets.empty()) {
    Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return 0;
  }
  int n = WSAPoll(sockets.data(), static_cast<ULONG>(sockets.size()), timeout_ms);
  if (n < 0) {
    errno = errno_from_winsock();
    return n;
  }
  for (size_t k = 0; k < sockets.size(); ++k) fds[index[k]].revents = sockets[k].revents;
  return n;
}

inline int send(int fd, const void* data, size_t size, int flags) {
  int n = ::send(static_cast<SOCKET>(fd), static_cast<const char*>(data), static_cast<int>(size),
                 flags);
  if (n < 0) errno = errno_from_winsock();
  return n;
}

inline int recv(int fd, void* data, size_t size, int flags) {
  int n = ::recv(static_cast<SOCKET>(fd), static_cast<char*>(data), static_cast<int>(size), flags);
  if (n < 0) errno = errno_from_winsock();
  return n;
}

inline int setsockopt(int fd, int level, int name, const void* value, int size) {
  return ::setsockopt(static_cast<SOCKET>(fd), level, name, static_cast<const char*>(value), size);
}

inline int close(int fd) { return closesocket(static_cast<SOCKET>(fd)); }

constexpr int kGetFlags = 3, kSetFlags = 4, kNonBlocking = 0x4000;

inline int fcntl(int fd, int command, int flags = 0) {
  if (command == kGetFlags) return 0;
  u_long on = (flags & kNonBlocking) != 0 ? 1 : 0;
  return ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on);
}

}  // namespace sim_sockets

#define pollfd sim_sockets::PollFd
#define poll(...) sim_sockets::poll(__VA_ARGS__)
#define send(...) sim_sockets::send(__VA_ARGS__)
#define recv(...) sim_sockets::recv(__VA_ARGS__)
#define setsockopt(...) sim_sockets::setsockopt(__VA_ARGS__)
#define close(...) sim_sockets::close(__VA_ARGS__)
#define fcntl(...) sim_sockets::fcntl(__VA_ARGS__)
#define F_GETFL sim_sockets::kGetFlags
#define F_SETFL sim_sockets::kSetFlags
#define O_NONBLOCK sim_sockets::kNonBlocking
#define MSG_NOSIGNAL 0
#define SIGPIPE 13  // no such signal: signal() refuses it and nothing changes

#endif
