// The session of the reference host: output formatting (readable lines or
// one JSON object per line), the message-box policy with its modal pump, and
// the lookup of the host's own numbered strings.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/host_runtime.h"
#include "platform/resources.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace host {

Session& session() {
  static Session s;
  return s;
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    unsigned u = static_cast<unsigned>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | ((u >> 12) & 0x0F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::wstring widen(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

std::string json_string(const std::wstring& text) {
  std::string s = narrow(text), out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string fixed_text(double v, int precision) {
  // Sign, the 309 integral digits of the largest double, point, decimals.
  char buf[1 + 309 + 1 + 17];
  if (!std::isfinite(v)) {
    std::snprintf(buf, sizeof buf, "%f", v);  // "inf" or "nan", as printf writes them
    return buf;
  }
  auto done = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  return done.ec == std::errc() ? std::string(buf, done.ptr) : std::string("?");
}

std::string point_text(double x, double y, double z) {
  return fixed_text(x, 4) + " " + fixed_text(y, 4) + " " + fixed_text(z, 4);
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  return fixed_text(v, 6);
}

void Output::emit(const Event& e) {
  if (json) {
    std::string line = "{\"event\":\"" + e.kind + "\"";
    for (const auto& f : e.fields) line += ",\"" + f.first + "\":" + f.second;
    if (e.fields.empty() && !e.text.empty()) line += ",\"text\":" + json_string(widen(e.text));
    line += "}\n";
    std::fputs(line.c_str(), stream);
  } else {
    if (!shows(e.kind)) return;
    std::fprintf(stream, "%s\n", e.text.c_str());
  }
  std::fflush(stream);
}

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

int Session::message_box(const std::wstring& text, int id, int style) {
  ++boxes_shown;
  int answer = 1;  // IDOK
  if (style == 1) {
    auto it = answers.find(id);
    answer = it != answers.end() ? it->second : default_answer;
  }
  Event e;
  e.kind = "messagebox";
  e.fields = {{"id", std::to_string(id)},
              {"style", std::to_string(style)},
              {"text", json_string(text)},
              {"answer", std::to_string(answer)}};
  e.text = "message box" + (id ? " " + std::to_string(id) : std::string()) + ": " + narrow(text) +
           " -> " + (answer == 2 ? "Cancel" : "OK");
  out.emit(e);
  // The box is modal: while it is "shown" the host keeps delivering socket
  // events and timers, as a real message loop would.
  ++box_depth;
  if (loop) {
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

}  // namespace host
