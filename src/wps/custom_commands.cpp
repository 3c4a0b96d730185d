// driver_execute_custom_command: the host's numbered entry point to the
// controller's work-piece systems.
//
//   150  number of stored names; restarts the name cursor
//   151  next name, one UTF-16 unit per int
//   152  load a system by name ("WpsLoad:" pseudo-command)
//   153  read back the loaded system (wp_loaded and the twelve values)
//   154  write the loaded system as an alignment file
//   155  store the host's current alignment on the controller
//
// Each command runs inside one handler: anything thrown ends it with result 0
// and the outputs as far as they were set (the end of the name list in 151 is
// signalled that way). Output arrays are allocated with new[]; the host owns
// them afterwards. Text input arrives one character per int (its low byte);
// only as many ints as the count allows are read. A system name goes into
// its command line exactly as given (trimmed) or the command is refused with
// result 0: printable ASCII only, no parenthesis (it would end the name's
// argument), in the store line no inner blank (blanks separate its values),
// and short enough for the send buffer.
#include "wps/custom_commands.h"

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "diag/terminal.h"
#include "link/command_queue.h"
#include "link/text_parsing.h"
#include "platform/file.h"
#include "platform/wformat.h"
#include "requests/host_access.h"
#include "requests/value_checks.h"
#include "state/driver_state.h"
#include "wps/wp_list.h"

namespace {

constexpr const wchar_t* kDriverNameInFile = L"DROVA";
constexpr const wchar_t* kAlignmentExtension = L".aln";
// "SaveWPSystem(" and ")" with CR LF beside its name and values.
constexpr std::size_t kSaveWpSystemLineChars = 16;
// Blanks separate the store line's values, so a blank inside the name would
// make its rest the first value.
constexpr const wchar_t* kSaveWpSystemDelimiters = L"() ";

// Bytes 0 to 127 keep their code; bytes above widen as Latin-1.
std::wstring text_from_ints(const int32_t* ints, int count) {
  std::wstring text;
  if (ints == nullptr || count <= 0) return text;
  text.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    text += static_cast<wchar_t>(static_cast<unsigned char>(ints[i] & 0xFF));
  return text;
}

class FileSink : public CArchiveSink {
 public:
  explicit FileSink(platform::WriteFile& file) : file_(file) {}
  bool write(const void* data, std::size_t size) override { return file_.write(data, size); }

 private:
  platform::WriteFile& file_;
};

// The folder an alignment file goes into when the name is not a path, or
// empty when none is given.
std::wstring alignment_folder() {
  const unsigned order = global_search_order;
  const bool user_folder = (order & 1u) == 0 || ((order & 4u) == 0 && (order & 2u) != 0);
  if (user_folder) return global_recall_alignment_user_search_directory;
  return drv().host.part_program != nullptr ? drv().host.part_program->search_folder
                                            : std::wstring();
}

void set_int_output(int32_t** out_ints, int& out_int_count, const int32_t* values, int count) {
  if (out_ints == nullptr) return;
  int32_t* array = new int32_t[count > 0 ? count : 1];
  for (int i = 0; i < count; ++i) array[i] = values[i];
  *out_ints = array;
  out_int_count = count;
}

int run_command(int command, const int32_t* in_ints, int in_int_count, int32_t** out_ints,
                int& out_int_count, double** out_doubles, int& out_double_count) {
  switch (command) {
    case 150: {
      const int32_t count = static_cast<int32_t>(drv().wps.wp_system_names.size());
      set_int_output(out_ints, out_int_count, &count, 1);
      drv().wps.wp_name_cursor = 0;
      return 0;
    }
    case 151: {
      if (drv().wps.wp_name_cursor < 0 ||
          static_cast<std::size_t>(drv().wps.wp_name_cursor) >= drv().wps.wp_system_names.size())
        throw std::invalid_argument("no work-piece system name left");
      auto it = drv().wps.wp_system_names.begin();
      std::advance(it, drv().wps.wp_name_cursor);
      const std::wstring name = *it;
      ++drv().wps.wp_name_cursor;
      if (name.empty()) return 0;
      std::wstring::size_type n = name.size();
      std::unique_ptr<int32_t[]> units(new int32_t[n]);
      for (std::size_t i = 0; i < n; ++i) units[i] = static_cast<int32_t>(name[i] & 0xFFFF);
      set_int_output(out_ints, out_int_count, units.get(), static_cast<int>(n));
      return 1;
    }
    case 152: {
      const std::wstring name = text_from_ints(in_ints, in_int_count);
      // The load line carries the name trimmed of white space.
      if (trim_white(name).empty()) return 0;
      const std::wstring problem =
          controller_text_problem(trim_white(name), L"the work-piece system name",
                                  kReadWpSystemLineChars, kArgumentDelimiters);
      if (!problem.empty()) {
        refuse_controller_text(problem);
        return 0;
      }
      AppendLine(L"WpsLoad:" + name);
      return 1;
    }
    case 153: {
      const int32_t loaded = drv().wps.wp_loaded != 0 ? 1 : 0;
      set_int_output(out_ints, out_int_count, &loaded, 1);
      if (out_doubles != nullptr) {
        double* values = new double[12];
        for (int i = 0; i < 12; ++i) values[i] = drv().wps.wp_transform.v[i];
        *out_doubles = values;
        out_double_count = 12;
      }
      return 0;
    }
    case 154: {
      const CTransform copy = drv().wps.wp_transform;
      return write_alignment_file(text_from_ints(in_ints, in_int_count), copy);
    }
    case 155: {
      CModalSettings* modal = current_settings();
      CTransform t;
      if (modal != nullptr && modal->alignment != nullptr)
        t = modal->alignment->GetTransform(0, 1);
      else
        debug.Printf(L"CMM=%s  custom command 155: no current alignment, identity used\n",
                     cmm_name());
      return save_wp_system(text_from_ints(in_ints, in_int_count), t);
    }
    default:
      return 0;
  }
}

}  // namespace

int save_wp_system(const std::wstring& name_in, const CTransform& t) {
  double o[3];
  t.BaseToLocalVector(t.origin(), o);
  HostValues check(L"driver_execute_custom_command");
  for (int i = 3; i < 12; ++i) check.value(L"a value of the work-piece system's axes", t.v[i]);
  check.point(L"the work-piece system's origin", o);
  if (!check.accept()) return 0;
  std::wstring values;
  for (int i = 3; i < 12; ++i) values += platform::wformat(L" %lf", t.v[i]);
  for (double c : o) values += platform::wformat(L" %lf", c);
  const std::wstring name = trim_blanks(name_in);
  const std::wstring problem =
      controller_text_problem(name, L"the work-piece system name",
                              kSaveWpSystemLineChars + values.size(), kSaveWpSystemDelimiters);
  if (!problem.empty()) {
    refuse_controller_text(problem);
    return 0;
  }
  AppendLine(L"WriteComm:SaveWPSystem(" + name + values + L")\r\n");
  return 1;
}

int write_alignment_file(const std::wstring& name, const CTransform& t) {
  // A control character (a NUL above all) would cut the path short at the
  // system call and write a file other than the one named.
  for (wchar_t c : name) {
    if (becomes_control_byte(c)) {
      debug.Printf(L"CMM=%s  alignment file not written: control character in the name\n",
                   cmm_name());
      return 0;
    }
  }
  std::wstring path;
  if (name.find(L'\\') != std::wstring::npos) {
    path = name;
  } else {
    if (name.empty() || drv().host.part_program == nullptr ||
        drv().host.part_program->search_folder.empty())
      return 0;
    path = alignment_folder();
    // Without a folder the file would land in the root of the current drive.
    if (path.empty()) {
      debug.Printf(L"CMM=%s  alignment file not written: the chosen search folder is empty\n",
                   cmm_name());
      return 0;
    }
    if (path.back() != L'\\') path += L'\\';
    path += name;
  }
  path += kAlignmentExtension;

  std::unique_ptr<platform::WriteFile> file =
      platform::open_write_file(path, platform::OpenMode::kReplaceBinary);
  if (!file) return 0;

  const CTransform identity;
  try {
    FileSink sink(*file);
    CArchive ar(&sink);
    ar << static_cast<int32_t>(
        drv().host.part_program != nullptr ? drv().host.part_program->alignment_file_value : 0);
    ar << static_cast<int32_t>(1) << static_cast<int32_t>(1);
    ar << std::wstring(kDriverNameInFile);
    for (int component = 0; component < 3; ++component) {
      for (int vec = 0; vec < 4; ++vec) {
        ar << identity.v[3 * vec + component];
        ar << t.v[3 * vec + component];
      }
    }
  } catch (const CArchiveException&) {
    file->close();
    return 0;
  }
  return file->close() ? 1 : 0;
}

namespace wps {

int execute_custom_command(int command, int32_t* in_ints, int in_int_count, int32_t** out_ints,
                           int& out_int_count, double** out_doubles, int& out_double_count) {
  refresh_part_program();
  debug.Printf(L"CMM=%s  driver_execute_custom_command: %d \n", cmm_name(), command);
  return run_command(command, in_ints, in_int_count, out_ints, out_int_count, out_doubles,
                     out_double_count);
}

}  // namespace wps
