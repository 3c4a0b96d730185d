// The session of the reference host: output formatting (readable lines or
// one JSON object per line), the message-box policy with its modal pump, and
// the lookup of the host's own numbered strings.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "host/cli.h"
#include "host/host_runtime.h"
#include "host/report.h"
#include "host/signals.h"
#include "platform/resources.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace host {

Session& session() {
  static Session s;
  return s;
}

// UTF-8 both ways; wchar_t text is UTF-16 on Windows (surrogate pairs) and
// UTF-32 on Linux. A lone surrogate becomes U+FFFD.
std::string narrow(const std::wstring& text) {
  std::string out;
  auto put = [&out](unsigned u) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  };
  constexpr unsigned kReplacement = 0xFFFD;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned u = static_cast<unsigned>(text[i]);
    if (sizeof(wchar_t) == 2 && u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size()) {
      unsigned low = static_cast<unsigned>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = kReplacement;
    put(u);
  }
  return out;
}

void emit_socket_closed() {
  Event e;
  e.kind = "socket";
  e.fields = {{"closed", true}};
  e.text = "the controller closed the connection";
  session().out.emit(e);
}

int saturated_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

std::wstring widen(const std::string& text) {
  std::wstring out;
  constexpr unsigned kReplacement = 0xFFFD;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    unsigned u = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    bool ok = len > 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      ok = (d & 0xC0) == 0x80;
      u = (u << 6) | (d & 0x3Fu);
    }
    if (!ok) {
      // Text that is not UTF-8 (the program's is checked): one replacement
      // character per byte.
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    i += len;
    if (sizeof(wchar_t) == 2 && u >= 0x10000) {
      u -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (u >> 10));
      out += static_cast<wchar_t>(0xDC00 + (u & 0x3FF));
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::string fixed_text(double v, int precision) {
  // Sign, the 309 integral digits of the largest double, point, decimals.
  char buf[1 + 309 + 1 + 17];
  if (!std::isfinite(v)) {
    std::snprintf(buf, sizeof buf, "%f", v);  // "inf" or "nan", as printf writes them
    return buf;
  }
  auto done = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (done.ec != std::errc()) return "?";
  std::string t(buf, done.ptr);
  // A value that rounds to zero is written without a sign, never "-0.0000".
  if (t[0] == '-' && t.find_first_of("123456789") == std::string::npos) t.erase(0, 1);
  return t;
}

std::string point_text(double x, double y, double z) {
  // Lengths of an inch program get five decimals, as the report gives them.
  const int decimals = session().program.units_per_inch == 1.0 ? 5 : 4;
  return fixed_text(x, decimals) + " " + fixed_text(y, decimals) + " " + fixed_text(z, decimals);
}

namespace {
const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();
}  // namespace

double elapsed_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

Json json_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  constexpr double kScale = 1e6;
  double r = std::round(v * kScale) / kScale;
  if (r == 0) r = 0;  // no negative zero
  // Beyond what six decimals can round, the value itself.
  return std::isfinite(r) ? r : v;
}

Json json_point(const double* p) {
  if (!p) return nullptr;
  return Json::array({json_number(p[0]), json_number(p[1]), json_number(p[2])});
}

Json json_point(const CPoint3& p) { return json_point(p.data()); }

Json json_string(const std::wstring& text) { return narrow(text); }

std::string json_line(const Event& e) {
  Json j = Json::object();
  j["event"] = e.kind;
  for (auto it = e.fields.begin(); it != e.fields.end(); ++it) j[it.key()] = it.value();
  if (e.fields.empty() && !e.text.empty()) j["text"] = e.text;
  j["time"] = std::round(elapsed_seconds() * 1000) / 1000;
  // Invalid UTF-8 (it cannot come from our own texts) is replaced, never thrown.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Output::emit(const Event& e) {
  if (!shows(e.kind)) return;
  if (before_write) before_write();
  if (json) {
    std::string line = json_line(e) + "\n";
    std::fputs(line.c_str(), stream);
  } else {
    // Controller text must not drive the operator's terminal (colours,
    // titles, screen clears): its control characters are shown, not sent.
    std::fprintf(stream, "%s\n", terminal_text(e.text).c_str());
  }
  static const std::set<std::string> at_once = {"messagebox", "error",  "message", "stop",
                                                "summary",    "report", "check"};
  if (at_once.count(e.kind)) flush();
  if (after_write) after_write();
}

void Output::flush() { std::fflush(stream); }

std::wstring host_string(int id) {
#ifdef _WIN32
  const wchar_t* p = nullptr;
  int n = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id),
                      reinterpret_cast<wchar_t*>(&p), 0);
  if (n <= 0 || !p) return L"";
  return std::wstring(p, static_cast<size_t>(n));
#else
  extern const platform::HostStringTable kHostStrings;
  for (int i = 0; i < kHostStrings.count; ++i)
    if (kHostStrings.entries[i].id == id) return kHostStrings.entries[i].text;
  return L"";
#endif
}

std::wstring Session::string_text(int id) const {
  std::wstring t = host_string(id);
  return t.empty() ? L"(host string " + std::to_wstring(id) + L")" : t;
}

// The operator answers on the terminal: Enter or "ok" for OK, "c" or
// "cancel" for Cancel; the end of the input answers OK. Socket events and
// timers keep arriving while the question waits.
int Session::ask_operator(const std::wstring& text, int id) {
  std::fprintf(stderr, "message box%s: %s\nOK or Cancel? [OK/c] ",
               id ? (" " + std::to_string(id)).c_str() : "", narrow(text).c_str());
  std::fflush(stderr);
  for (;;) {
    while (!operator_input_ready() && stop_requests() == 0)
      if (!loop || !loop->pump(50)) break;
    if (stop_requests() > 0) return 2;
    char line[64] = {0};
    if (!std::fgets(line, sizeof line, stdin)) return 1;
    std::string word(line);
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r' || word.back() == ' '))
      word.pop_back();
    if (word.empty() || word == "ok" || word == "OK" || word == "o") return 1;
    if (word == "c" || word == "cancel" || word == "Cancel") return 2;
    std::fputs("OK or Cancel? [OK/c] ", stderr);
    std::fflush(stderr);
  }
}

int Session::message_box(const std::wstring& text, int id, int style) {
  ++boxes_shown;
  int answer = 1;  // IDOK
  if (style == 1) {
    auto it = answers.find(id);
    answer = it != answers.end() ? it->second : default_answer;
  }
  const bool asked = answer == kAskAnswer;
  ++box_depth;
  if (asked) answer = ask_operator(text, id);
  --box_depth;
  Event e;
  e.kind = "messagebox";
  e.fields = {{"id", id}, {"style", style}, {"text", json_string(text)}, {"answer", answer}};
  e.text = "message box" + (id ? " " + std::to_string(id) : std::string()) + ": " + narrow(text) +
           " -> " + (answer == 2 ? "Cancel" : "OK");
  out.emit(e);
  // The box is modal: while it is "shown" the host keeps delivering socket
  // events and timers, as a real message loop would.
  ++box_depth;
  if (loop && !asked) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(box_dwell_ms);
    while (std::chrono::steady_clock::now() < until) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now())
                                      .count());
      if (!loop->pump(left > 0 ? left : 0)) break;
    }
  }
  --box_depth;
  return answer;
}

namespace {

void note_suppressed(const std::wstring& kind, const Session::MessageKind& k) {
  Event e;
  e.kind = "note";
  e.fields = {{"suppressed", k.suppressed}, {"kind", json_string(kind)}};
  e.text = std::to_string(k.suppressed) + " more message(s) like \"" + narrow(k.example) +
           "\" were not shown";
  session().out.emit(e);
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool Session::admit_message(const std::wstring& text) {
  std::wstring kind = text;
  if (!unrecognised_prefix.empty() &&
      text.compare(0, unrecognised_prefix.size(), unrecognised_prefix) == 0) {
    // The reply's leading key: up to the first digit, blank or bracket.
    size_t end = unrecognised_prefix.size();
    while (end < text.size() && end - unrecognised_prefix.size() < 16 &&
           !(text[end] >= L'0' && text[end] <= L'9') && text[end] != L' ' && text[end] != L'(')
      ++end;
    kind = text.substr(0, end);
  }
  long long now = now_ms();
  auto it = message_kinds.find(kind);
  if (it == message_kinds.end()) {
    message_kinds[kind].window_start_ms = now;
    return true;
  }
  MessageKind& k = it->second;
  if (now - k.window_start_ms < kMessageWindowMs) {
    if (k.suppressed++ == 0) k.example = text;
    return false;
  }
  if (k.suppressed > 0) note_suppressed(kind, k);
  k = MessageKind{};
  k.window_start_ms = now;
  return true;
}

void Session::flush_suppressed_messages() {
  for (auto& kv : message_kinds)
    if (kv.second.suppressed > 0) {
      note_suppressed(kv.first, kv.second);
      kv.second.suppressed = 0;
    }
}

}  // namespace host
