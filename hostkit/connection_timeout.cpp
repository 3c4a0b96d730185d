// The connect bound of a host's controller socket (controller_socket.h),
// from the driver's stored settings through the registry library, and the
// texts the connect's sentences share.
#include <cwchar>

#include "config/connection_bounds.h"
#include "hostkit/controller_socket.h"
#include "regkeep.h"

namespace hostkit {
namespace {

// The driver's defaults of the two settings, used when none is stored.
constexpr int kDefaultOpenDelayMs = 500;
constexpr int kDefaultCtrlTimeoutMs = 8000;
// Far beyond any sensible setting; keeps the sum within an int.
constexpr long kLargestBoundMs = 3600000;

int stored_ms(const wchar_t* section, const wchar_t* name, int fallback, int lower_bound) {
  const std::wstring text = GetRegString(section, name, L"");
  wchar_t* end = nullptr;
  long value = std::wcstol(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str()) value = fallback;
  if (value < lower_bound) value = lower_bound;
  if (value > kLargestBoundMs) value = kLargestBoundMs;
  return static_cast<int>(value);
}

}  // namespace

int connection_timeout_ms(const wchar_t* section) {
  if (section == nullptr) section = L"DROVA";
  return stored_ms(section, L"TCPOpenDelay", kDefaultOpenDelayMs, kMinOpenDelayMs) +
         stored_ms(section, L"CtrlTCPTimeout", kDefaultCtrlTimeoutMs, kMinCtrlTimeoutMs);
}

std::string ascii_text(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) bytes += c > 0 && c < 0x80 ? static_cast<char>(c) : '?';
  return bytes;
}

std::string controller_endpoint(const std::wstring& address, const std::wstring& port) {
  return ascii_text(address) + ":" + ascii_text(port);
}

std::string refused_sentence(const std::string& endpoint) {
  return "the controller at " + endpoint + " refused the connection (nothing listens on that port)";
}

std::string not_accepted_sentence(const std::string& endpoint, int timeout_ms) {
  return "the controller at " + endpoint + " did not accept the connection within " +
         std::to_string(timeout_ms) + " ms";
}

std::string unresolved_sentence(const std::string& endpoint) {
  return "the controller address " + endpoint + " is not a host name or address and port";
}

}  // namespace hostkit
