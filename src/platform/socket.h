// Writing to the controller socket that the host opened. The driver only
// sends; the host receives and forwards events.
#pragma once

#include <cstddef>

#include "veltra/host.h"

namespace platform {

// The socket error meaning "would block". POSIX backends report EAGAIN and
// EWOULDBLOCK as this value so that the driver's logic is one.
constexpr int kWouldBlock = 10035;

// Returns the number of bytes accepted, or -1 on failure (see
// last_socket_error).
int socket_send(HostSocket socket, const char* bytes, std::size_t length);
int last_socket_error();

}  // namespace platform
