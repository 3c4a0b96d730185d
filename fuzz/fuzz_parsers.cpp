// Fuzz target: the reply parsers and text conversions on their own. The
// first byte picks the parser, the rest is the text (bytes taken as UTF-16
// units; with an odd first byte, pairs of bytes make one unit, so texts
// outside ASCII reach the parsers too).
//
// Checked beyond "no crash": a setting's variable holds a value of its type
// after any text (a flag is 0 or 1, a four-character field stays
// terminated); one tip record adds at most one entry; a work-piece line
// adds at most one name; cleaning never lengthens a line.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#include "config/settings_store.h"
#include "config/settings_table.h"
#include "fuzz_support.h"
#include "probe/calibration_data.h"
#include "link/socket_io.h"
#include "replies/error_recovery.h"
#include "replies/machine_status.h"
#include "state/driver.h"
#include "wps/wp_list.h"

void feed_controller(const std::string&) {}

namespace {

std::wstring wide_text(const uint8_t* data, size_t size, bool pairs) {
  std::wstring out;
  if (pairs) {
    for (size_t i = 0; i + 1 < size; i += 2)
      out.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  } else {
    for (size_t i = 0; i < size; ++i) out.push_back(static_cast<wchar_t>(data[i]));
  }
  return out;
}

void settings_text(unsigned which, const std::wstring& text) {
  uint8_t u8 = 7;
  int16_t i16 = 7;
  int32_t i32 = 7;
  uint16_t u16 = 7;
  uint32_t u32 = 7;
  float f = 7;
  double d = 7;
  bool flag = false;
  int32_t flag32 = 0;
  wchar_t chars[4] = {L'a', L'b', L'c', 0};
  std::wstring s;
  CPoint3 point;
  wchar_t ch = L'x';
  const SettingEntry entries[] = {
      {L"Byte", ST_BYTE, &u8, L"0", 0, 0, 0, 0, 0},
      {L"Short", ST_SHORT, &i16, L"0", 0, 0, 0, 0, 0},
      {L"Long", ST_LONG, &i32, L"0", 0, 0, 0, 0, 0},
      {L"UShort", ST_USHORT, &u16, L"0", 0, 0, 0, 0, 0},
      {L"ULong", ST_ULONG, &u32, L"0", 0, 0, 0, 0, 0},
      {L"Float", ST_FLOAT, &f, L"0", 0, 0, 0, 0, 0},
      {L"Double", ST_DOUBLE, &d, L"0", 0, 0, 0, 0, 0},
      {L"Bool", ST_BOOL, &flag, L"FALSE", 0, 0, 0, 0, 0},
      {L"Bool32", ST_BOOL32, &flag32, L"FALSE", 0, 0, 0, 0, 0},
      {L"Chars", ST_CHARS, chars, L"F1", 0, 0, 0, 0, 0},
      {L"String", ST_STRING, &s, L"", 0, 0, 0, 0, 0},
      {L"Point", ST_POINT, &point, L"0", 0, 0, 0, 0, 0},
      {L"Char", ST_CHAR, &ch, L"X", 0, 0, 0, 0, 0},
  };
  const SettingEntry& e = entries[which % (sizeof entries / sizeof entries[0])];
  setting_from_text(e, text.c_str());
  FUZZ_CHECK(reinterpret_cast<const uint8_t*>(&flag)[0] <= 1, "bool holds %u",
             reinterpret_cast<const uint8_t*>(&flag)[0]);
  FUZZ_CHECK(chars[3] == 0 || std::wcslen(chars) < 4 || e.type != ST_CHARS,
             "four-character field not terminated");
  // The variable turned back into text must be readable again.
  std::wstring back = setting_to_text(e);
  setting_from_text(e, back.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fresh_driver_state();
  const uint8_t sel = data[0];
  const std::wstring text = wide_text(data + 1, size - 1, (sel & 0x80) != 0);
  CPoint3 point, vector;
  double angles[2] = {0.0, 0.0};
  switch (sel & 0x7F) {
    case 0:
      handle_status_reply(text);
      break;
    case 1:
      parse_position_reply(text, point, vector);
      break;
    case 2:
      parse_head_angles_reply(text, angles);
      break;
    case 3: {
      const size_t before = drv().probe.tip_data_list.size();
      add_tip_record(text);
      FUZZ_CHECK(drv().probe.tip_data_list.size() <= before + 1, "one record added %zu",
                 drv().probe.tip_data_list.size() - before);
      break;
    }
    case 4:
      SetCurrentTipValues(text);
      break;
    case 5:
      LoadWpStorage(text);
      break;
    case 6:
      handle_error_reply(text, false);
      break;
    case 7:
      handle_panel_code(text);
      break;
    case 8: {
      const std::wstring cleaned = clean_reply_line(text);
      FUZZ_CHECK(cleaned.size() <= text.size(), "cleaning grew %zu -> %zu", text.size(),
                 cleaned.size());
      break;
    }
    case 9: {
      drv().wps.wp_list_receiving = true;
      const size_t before = drv().wps.wp_system_names.size();
      AddToWPList(text);
      FUZZ_CHECK(drv().wps.wp_system_names.size() <= before + 1, "one line added %zu names",
                 drv().wps.wp_system_names.size() - before);
      break;
    }
    case 10:
      handle_ready_reply(text);
      break;
    case 11:
      handle_pause_notice(text);
      break;
    default:
      settings_text(sel & 0x7F, text);
      break;
  }
  end_of_run();
  return 0;
}
