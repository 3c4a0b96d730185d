// Opening the controller connection, for a host's open_tcpip_socket (the
// host support library; the reference host and the example hosts use it).
//
// The connect is bounded by the connection's own time-out: the driver's
// open delay and controller time-out together (TCPOpenDelay +
// CtrlTCPTimeout of the driver's settings section), the time after which
// the driver would tell the user that the controller does not answer. A
// controller that refuses the connection is known at once; one whose
// listener never completes the handshake (its accept queue is full, a
// firewall drops the packets) ends at the bound. Either way the host is
// given a sentence that names the address and the port.
#pragma once

#include <string>

#include "veltra/host.h"

namespace hostkit {

// The bound in milliseconds for the section the driver keeps its settings
// in (what the host's add_cmm("DROVA") returns): the stored TCPOpenDelay
// and CtrlTCPTimeout as the driver uses them (raised to their lower
// bounds; the driver's defaults when not stored or not a number).
int connection_timeout_ms(const wchar_t* section);

// Connects over TCP/IPv4 to address:port within timeout_ms. Returns the
// connected socket, non-blocking, or kInvalidHostSocket with why set to a
// sentence such as "the controller at 127.0.0.1:8888 refused the connection
// (nothing listens on that port)".
HostSocket connect_controller(const std::wstring& address, const std::wstring& port, int timeout_ms,
                              std::string& why);

// "address:port" as the sentences give it.
std::string controller_endpoint(const std::wstring& address, const std::wstring& port);
// An address or port text as bytes: ASCII kept, anything else '?'.
std::string ascii_text(const std::wstring& text);

// The sentences of a failed connect, for the two backends.
std::string refused_sentence(const std::string& endpoint);
std::string not_accepted_sentence(const std::string& endpoint, int timeout_ms);
std::string unresolved_sentence(const std::string& endpoint);

}  // namespace hostkit
