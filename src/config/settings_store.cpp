// The settings store: moves the variables of a settings table to and from
// the registry library (regkeep.h), announces the settings, lists them to the
// trace. Addressed only by section and value name; the section is always
// passed in by the caller.
//
// Text conversions are our own, not the C library's, so both targets read
// the same values: decimal numbers skip leading blanks, take a sign and the
// digits up to the first other character and saturate at the 32-bit limits
// (an unsigned conversion of "-1" wraps like the standard one: 0xFFFFFFFF,
// and a byte keeps the low 8 bits, 255). An ST_CHARS text keeps at most
// three characters so the four-character variable always ends in its
// terminator.
#include "config/settings_store.h"

#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "diag/terminal.h"
#include "platform/wformat.h"
#include "regkeep.h"
#include "state/driver.h"
#include "veltra/host.h"

namespace {

const wchar_t kUserPrefix[] = L"USER_";
constexpr std::size_t kUserPrefixLength = 5;
constexpr std::size_t kCharsCapacity = 4;

const wchar_t* or_empty(const wchar_t* text) { return text != nullptr ? text : L""; }

bool per_user_and_migrate(const SettingEntry& entry) {
  return entry.perUser != 0 && entry.migrate != 0;
}

std::wstring user_section(const wchar_t* section) {
  return kUserPrefix + std::wstring(or_empty(section));
}

// The section an entry's value lives in for load and save.
std::wstring value_section(const SettingEntry& entry, const wchar_t* section) {
  const std::wstring plain = or_empty(section);
  if (per_user_and_migrate(entry) && plain.compare(0, kUserPrefixLength, kUserPrefix) != 0)
    return user_section(section);
  return plain;
}

// The key of a point's component: the '?' replaced by 'X', 'Y' or 'Z'.
std::wstring point_key(const wchar_t* key, wchar_t axis) {
  std::wstring name = or_empty(key);
  const std::size_t mark = name.find(L'?');
  if (mark != std::wstring::npos) name[mark] = axis;
  return name;
}

bool has_point_mark(const wchar_t* key) { return std::wcschr(or_empty(key), L'?') != nullptr; }

// Leading blanks, an optional sign, then the magnitude of the digits (capped
// just above the 32-bit range so it cannot overflow).
struct Decimal {
  bool negative = false;
  uint64_t magnitude = 0;
};
constexpr uint64_t kMagnitudeCap = 0x100000000ull;

Decimal scan_decimal(const wchar_t* text) {
  Decimal d;
  const wchar_t* p = or_empty(text);
  while (*p != L'\0' && std::iswspace(static_cast<wint_t>(*p))) ++p;
  if (*p == L'+' || *p == L'-') {
    d.negative = *p == L'-';
    ++p;
  }
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    d.magnitude = d.magnitude * 10 + static_cast<uint64_t>(*p - L'0');
    if (d.magnitude > kMagnitudeCap) d.magnitude = kMagnitudeCap;
  }
  return d;
}

int32_t to_signed32(const wchar_t* text) {
  const Decimal d = scan_decimal(text);
  if (d.negative)
    return d.magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(d.magnitude);
  return d.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(d.magnitude);
}

uint32_t to_unsigned32(const wchar_t* text) {
  const Decimal d = scan_decimal(text);
  if (d.magnitude > 0xFFFFFFFFull) return UINT32_MAX;
  const uint32_t value = static_cast<uint32_t>(d.magnitude);
  return d.negative ? 0u - value : value;
}

double to_double(const wchar_t* text) { return std::wcstod(or_empty(text), nullptr); }

bool to_flag(const wchar_t* text) { return std::wcsstr(or_empty(text), L"TRUE") != nullptr; }

const wchar_t* flag_text(bool on) { return on ? L"TRUE" : L"FALSE"; }

bool known_type(uint32_t type) { return type % 2 == 1 && type <= ST_CHAR; }

std::wstring double_text(double value) { return platform::wformat(L"%.10lf", value); }

}  // namespace

void setting_from_text(const SettingEntry& entry, const wchar_t* text) {
  void* v = entry.value;
  if (v == nullptr) return;
  switch (entry.type) {
    case ST_BYTE:
      *static_cast<uint8_t*>(v) = static_cast<uint8_t>(to_unsigned32(text) & 0xFFu);
      break;
    case ST_SHORT:
      *static_cast<int16_t*>(v) = static_cast<int16_t>(
          static_cast<uint16_t>(static_cast<uint32_t>(to_signed32(text)) & 0xFFFFu));
      break;
    case ST_LONG:
      *static_cast<int32_t*>(v) = to_signed32(text);
      break;
    case ST_USHORT:
      *static_cast<uint16_t*>(v) = static_cast<uint16_t>(to_unsigned32(text) & 0xFFFFu);
      break;
    case ST_ULONG:
      *static_cast<uint32_t*>(v) = to_unsigned32(text);
      break;
    case ST_FLOAT:
      *static_cast<float*>(v) = static_cast<float>(to_double(text));
      break;
    case ST_DOUBLE:
      *static_cast<double*>(v) = to_double(text);
      break;
    case ST_BOOL:
      *static_cast<bool*>(v) = to_flag(text);
      break;
    case ST_BOOL32:
      *static_cast<int32_t*>(v) = to_flag(text) ? 1 : 0;
      break;
    case ST_CHARS: {
      auto* chars = static_cast<wchar_t*>(v);
      const wchar_t* src = or_empty(text);
      std::size_t i = 0;
      for (; i + 1 < kCharsCapacity && src[i] != L'\0'; ++i) chars[i] = src[i];
      for (; i < kCharsCapacity; ++i) chars[i] = L'\0';
      break;
    }
    case ST_STRING:
      *static_cast<std::wstring*>(v) = or_empty(text);
      break;
    case ST_POINT: {
      auto* point = static_cast<CPoint3*>(v);
      point->x = point->y = point->z = to_double(text);
      break;
    }
    case ST_CHAR:
      *static_cast<wchar_t*>(v) = or_empty(text)[0];
      break;
    default:
      break;  // an unknown type leaves its variable untouched
  }
}

std::wstring setting_to_text(const SettingEntry& entry) {
  const void* v = entry.value;
  if (v == nullptr) return std::wstring();
  switch (entry.type) {
    case ST_BYTE:
      return platform::wformat(L"%d", static_cast<int>(*static_cast<const uint8_t*>(v)));
    case ST_SHORT:
      return platform::wformat(L"%hd", static_cast<int>(*static_cast<const int16_t*>(v)));
    case ST_LONG:
      return platform::wformat(L"%d", static_cast<int>(*static_cast<const int32_t*>(v)));
    case ST_USHORT:
      return platform::wformat(L"%u", static_cast<unsigned>(*static_cast<const uint16_t*>(v)));
    case ST_ULONG:
      return platform::wformat(L"%lu",
                               static_cast<unsigned long>(*static_cast<const uint32_t*>(v)));
    case ST_FLOAT:
      return platform::wformat(L"%f", static_cast<double>(*static_cast<const float*>(v)));
    case ST_DOUBLE:
      return double_text(*static_cast<const double*>(v));
    case ST_BOOL:
      return flag_text(*static_cast<const bool*>(v));
    case ST_BOOL32:
      return flag_text(*static_cast<const int32_t*>(v) != 0);
    case ST_CHARS: {
      const auto* chars = static_cast<const wchar_t*>(v);
      std::size_t n = 0;
      while (n < kCharsCapacity && chars[n] != L'\0') ++n;
      return std::wstring(chars, n);
    }
    case ST_STRING:
      return *static_cast<const std::wstring*>(v);
    case ST_CHAR: {
      const wchar_t c = *static_cast<const wchar_t*>(v);
      return c == L'\0' ? std::wstring() : std::wstring(1, c);
    }
    default:
      return std::wstring();
  }
}

void RegisterSettings(const SettingEntry* table, const wchar_t* section) {
  RegisterSettingsMigrating(table, section, false);
}

void RegisterSettingsMigrating(const SettingEntry* table, const wchar_t* section, bool both_ways) {
  if (table == nullptr) return;
  for (const SettingEntry* e = table; e->type != ST_END; ++e) {
    std::wstring old_section = or_empty(section);
    std::wstring new_section = old_section;
    bool migrated = false;
    if (!both_ways) {
      if (per_user_and_migrate(*e)) {
        new_section = user_section(section);
        migrated = true;
      }
    } else if (e->migrate != 0) {
      if (e->perUser != 0)
        new_section = user_section(section);
      else
        old_section = user_section(section);
      migrated = true;
    }
    const int kind = static_cast<int>(registry_kind(e->type));

    // Names the entry is announced (and migrated) under: a point with a '?'
    // has three values; each is migrated like a plain setting.
    std::wstring names[3];
    int name_count = 1;
    if (e->type == ST_POINT && has_point_mark(e->key)) {
      names[0] = point_key(e->key, L'X');
      names[1] = point_key(e->key, L'Y');
      names[2] = point_key(e->key, L'Z');
      name_count = 3;
    } else {
      names[0] = or_empty(e->key);
    }
    for (int i = 0; i < name_count; ++i) {
      AddRegSetting(new_section.c_str(), names[i].c_str(), e->defaultText, kind, e->registryArg,
                    e->perUser != 0, e->registryFlag != 0, e->migrate != 0);
    }
    if (!migrated) continue;
    for (int i = 0; i < name_count; ++i) {
      MigrateINISetting(old_section.c_str(), names[i].c_str(), kind, e->perUser != 0,
                        e->migrate != 0, new_section.c_str(), names[i].c_str());
    }
  }
}

bool LoadSettings(const SettingEntry* table, const wchar_t* section) {
  // One read of the store for the whole table, not one per value.
  RegkeepReadBatch batch;
  const bool existed = SettingsKeyExists(section);
  if (table == nullptr) return existed;
  for (const SettingEntry* e = table; e->type != ST_END; ++e) {
    const std::wstring where = value_section(*e, section);
    if (e->type == ST_POINT) {
      if (!has_point_mark(e->key) || e->value == nullptr) continue;
      double* xyz = static_cast<CPoint3*>(e->value)->data();
      const wchar_t axes[3] = {L'X', L'Y', L'Z'};
      for (int i = 0; i < 3; ++i) {
        const std::wstring text =
            GetRegString(where.c_str(), point_key(e->key, axes[i]).c_str(), e->defaultText);
        xyz[i] = to_double(text.c_str());
      }
      continue;
    }
    const std::wstring text = GetRegString(where.c_str(), e->key, e->defaultText);
    setting_from_text(*e, text.c_str());
  }
  return existed;
}

namespace {

bool is_version_entry(const SettingEntry& e) {
  return std::wcscmp(or_empty(e.key), L"Version") == 0;
}

void save_entry(const SettingEntry& e, const wchar_t* section, bool admin) {
  if (e.perUser == 0 && !admin) return;
  const std::wstring where = value_section(e, section);
  if (e.type == ST_POINT) {
    if (!has_point_mark(e.key) || e.value == nullptr) return;
    const double* xyz = static_cast<const CPoint3*>(e.value)->data();
    const wchar_t axes[3] = {L'X', L'Y', L'Z'};
    for (int i = 0; i < 3; ++i) {
      WriteRegString(where.c_str(), point_key(e.key, axes[i]).c_str(), double_text(xyz[i]).c_str(),
                     false);
    }
    return;
  }
  // A type outside the table has no text form: its stored value is kept.
  if (!known_type(e.type)) return;
  WriteRegString(where.c_str(), e.key, setting_to_text(e).c_str(), false);
}

}  // namespace

// A save is one batch of the registry library: one atomic change of the
// store where the store is our own file. Where each value is kept whole but
// several are not one change (the registry), the version value goes last:
// a save cut short leaves the old version, and a save of a new version is
// then redone at the next start.
void SaveSettings(const SettingEntry* table, const wchar_t* section) {
  if (table == nullptr) return;
  RegkeepBatch batch;
  const bool admin = IsAdmin() != 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const SettingEntry* e = table; e->type != ST_END; ++e) {
      if ((pass == 1) != is_version_entry(*e)) continue;
      save_entry(*e, section, admin);
    }
  }
}

namespace {

void list_entry(const SettingEntry& e) {
  const wchar_t* key = or_empty(e.key);
  const void* v = e.value;
  if (v == nullptr && e.type != ST_END) {
    debug.Printf(L"  %s = *** unrecognized type %u ***\n", key, static_cast<unsigned>(e.type));
    return;
  }
  switch (e.type) {
    case ST_BYTE:
      debug.Printf(L"  %s = %u\n", key, static_cast<unsigned>(*static_cast<const uint8_t*>(v)));
      break;
    case ST_SHORT:
      debug.Printf(L"  %s = %d\n", key, static_cast<int>(*static_cast<const int16_t*>(v)));
      break;
    case ST_LONG:
      debug.Printf(L"  %s = %ld\n", key, static_cast<long>(*static_cast<const int32_t*>(v)));
      break;
    case ST_USHORT:
      debug.Printf(L"  %s = %u\n", key, static_cast<unsigned>(*static_cast<const uint16_t*>(v)));
      break;
    case ST_ULONG:
      debug.Printf(L"  %s = %lu\n", key,
                   static_cast<unsigned long>(*static_cast<const uint32_t*>(v)));
      break;
    case ST_FLOAT:
      debug.Printf(L"  %s = %f\n", key, static_cast<double>(*static_cast<const float*>(v)));
      break;
    case ST_DOUBLE:
      debug.Printf(L"  %s = %lf\n", key, *static_cast<const double*>(v));
      break;
    case ST_BOOL:
    case ST_BOOL32:
    case ST_CHARS:
      debug.Printf(L"  %s = %s\n", key, setting_to_text(e).c_str());
      break;
    case ST_STRING:
      // The value is data: written as it is, never used as a format.
      debug.Printf(L"  %s = ", key);
      debug.WriteText(static_cast<const std::wstring*>(v)->c_str());
      debug.WriteText(L"\n");
      break;
    case ST_POINT: {
      const auto* p = static_cast<const CPoint3*>(v);
      debug.Printf(L"  %s = {%lf, %lf, %lf}\n", key, p->x, p->y, p->z);
      break;
    }
    case ST_CHAR: {
      // "%c" of the terminator would end the formatted text before its line
      // end; an empty character lists as nothing after the '='.
      const wchar_t c = *static_cast<const wchar_t*>(v);
      if (c == L'\0')
        debug.Printf(L"  %s = \n", key);
      else
        debug.Printf(L"  %s = %c\n", key, static_cast<wint_t>(c));
      break;
    }
    default:
      debug.Printf(L"  %s = *** unrecognized type %u ***\n", key, static_cast<unsigned>(e.type));
      break;
  }
}

}  // namespace

void ListSettings(const SettingEntry* table, const wchar_t* section) {
  if (table != nullptr && section != nullptr) {
    debug.Printf(L"BEGIN listing of INI active (in memory) values for [%s]\n", section);
    for (const SettingEntry* e = table; e->key != nullptr; ++e) list_entry(*e);
    debug.Printf(L"END listing of INI active (in memory) values for [%s]\n", section);
  }
  if (!drv().store.listOnceDone) {
    WriteRegSettingsToDebugFile();
    drv().store.listOnceDone = true;
  }
}

bool SettingsKeyExists(const wchar_t* section) {
  if (RegKeyExists(section) != 0) return true;
  return RegKeyExists(user_section(section).c_str()) != 0;
}

bool SettingValueExists(const wchar_t* section, const wchar_t* name) {
  if (RegValueExists(section, name) != 0) return true;
  return RegValueExists(user_section(section).c_str(), name) != 0;
}

int DeleteSettings(const SettingEntry* table, const wchar_t* section) {
  RegkeepBatch batch;  // the section is never seen deleted and not yet saved again
  const int result = DeleteRegKey(section);
  SaveSettings(table, section);
  return result;
}

int DeleteSetting(const wchar_t* section, const wchar_t* name) {
  return DeleteRegValue(section, name);
}
