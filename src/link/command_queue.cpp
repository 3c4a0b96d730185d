// The command queue: strlist and error_strlist, and the sender SendNext with
// its pseudo-commands; lines reach the socket through WriteComm
// (link/socket_io).
//
// Each written queue line is preceded by a kLinePauseMs pause on the host's
// user-interface thread, so the controller's input is never flooded; the
// synchronisation request of "WaitEnd:" goes out at once. SendNext is
// re-entrant: a pseudo-command that queues lines starts a nested run through
// AppendLine, and a host message box lets socket events run the queue while
// it is shown. Both runs take entries from the head, so order is kept.
#include "link/command_queue.h"

#include <cwctype>
#include <utility>

#include "diag/terminal.h"
#include "link/current_request.h"
#include "link/fence.h"
#include "link/socket_io.h"
#include "link/text_parsing.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "state/driver_state.h"
#include "state/layer_handlers_set.h"
#include "veltra/host.h"

namespace {

const wchar_t* const kRecoveryClearEntry = L"WriteComm:EC\r\n";

constexpr int kHomeQuestionMessage = 4691;
constexpr int kHomingStartedMessage = 5521;
constexpr int kStyleOkCancel = 1;
constexpr int kAnswerCancel = 2;

// The motion block and the machine status lie above the queue: it reaches
// them through the layer handlers.
void run_handler(void (*handler)(), const wchar_t* what) {
  if (handler != nullptr) {
    handler();
    return;
  }
  debug.Printf(L"CMM=%s no queue handler to %s\n", cmm_name(), what);
}

void close_move_block() {
  run_handler(layer_handlers().close_move_block, L"close the motion block");
}
void homing_refused() { run_handler(layer_handlers().homing_refused, L"report refused homing"); }

// An entry is of a kind when it begins with its key, the answer the host's
// own text test (instr at position 0) gives. The entries are the queue's own
// texts, so the prefix is compared here: the host's test searches the whole
// entry, and every entry is tested against several keys on each run.
bool entry_is(const std::wstring& entry, const wchar_t* key) {
  return platform::begins_with(entry, key);
}

// "WaitEnd:": the entry holds until the controller has reported the end of
// all motion sent before the synchronisation request. True: go on.
bool run_wait_end() {
  if (drv().link.FirstWaitEnd) {
    drv().link.moves_complete_pending = true;
    debug.Printf(L"CMM=%s FirstWaitEnd=TRUE, sending SY%s\n", cmm_name(), L"MovesComplete");
    drv().link.FirstWaitEnd = false;
    WriteComm(platform::wformat(L"SY%s\r\n", L"MovesComplete"));
  }
  if (drv().link.moves_complete_pending) return false;
  drv().link.FirstWaitEnd = true;
  if (drv().requests.call_back == nullptr) {
    close_move_block();
    return true;
  }
  if ((drv().requests.call_back->flags & CVLTinterface::KEEP_BLOCK) == 0) close_move_block();
  if (CVLTinterface* request = finish_if(OperationState::kGoingManual)) {
    debug.Printf(L"CMM=%s call back after WaitEnd\n", cmm_name());
    complete_bare(request);
  }
  return true;
}

// "Wait:"N: true once N seconds have passed since the first run that met it.
bool run_wait(long long seconds) {
  int32_t now = platform::now_ms();
  if (drv().link.wait_deadline == 0) {
    drv().link.wait_deadline =
        static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(seconds * 1000));
    if (drv().link.wait_deadline == 0) drv().link.wait_deadline = 1;  // 0 means "no wait running"
    return false;
  }
  // The clock wraps like a signed 32-bit value: compare by difference.
  if (static_cast<int32_t>(static_cast<uint32_t>(now) -
                           static_cast<uint32_t>(drv().link.wait_deadline)) < 0)
    return false;
  drv().link.wait_deadline = 0;
  return true;
}

// The queues' entries keep their list nodes: an entry taken off a queue
// gives its node, with its text's room, to the next entry appended, so a
// steady dialogue allocates neither nodes nor entry texts. A node travels
// alone in a list of one (splice moves it without allocating).
using EntryNode = std::list<std::wstring>;
constexpr std::size_t kSpareEntries = 16;

EntryNode& spare_entries() {
  static EntryNode spare;
  return spare;
}

EntryNode spare_entry() {
  EntryNode node;
  EntryNode& spare = spare_entries();
  if (spare.empty())
    node.emplace_back();
  else
    node.splice(node.end(), spare, spare.begin());
  return node;
}

// Appends the node's entries (a line, or a line and the hold for its
// answer) at the tail of strlist; runs SendNext(false) when the queue was
// idle or its head is a line to write.
void append_entry(EntryNode& node) {
  const bool was_idle = drv().link.strlist.empty();
  if (entry_is(node.front(), L"WriteComm:")) ++drv().link.lines_queued;
  drv().link.strlist.splice(drv().link.strlist.end(), node);
  if (was_idle || entry_is(drv().link.strlist.front(), L"WriteComm:")) SendNext(false);
}

// The head entry of a queue while a run acts on it. Put back, it returns to
// the head of the queue it came from; otherwise its node becomes a spare one.
class TakenEntry {
 public:
  explicit TakenEntry(EntryNode& queue) : queue_(queue) {
    node_.splice(node_.end(), queue, queue.begin());
  }
  ~TakenEntry() {
    if (!node_.empty() && spare_entries().size() < kSpareEntries)
      spare_entries().splice(spare_entries().end(), node_);
  }
  TakenEntry(const TakenEntry&) = delete;
  TakenEntry& operator=(const TakenEntry&) = delete;
  std::wstring& text() { return node_.front(); }
  void put_back() { queue_.splice(queue_.begin(), node_); }

 private:
  EntryNode& queue_;
  EntryNode node_;
};

void run_set_initial_state() {
  if (settings().HideDrovaDialog) AddStringList(L"VI0\r\n", 0);
  AddStringList(L"SCMETRIC\r\n", 1);
  close_move_block();
  AddStringList(L"RMP1\r\n", 1);
  AddStringList(L"CTP3\r\n", 0);
  AddStringList(L"PK1\r\n", 1);
  AddStringList(L"ListWPSystems()\r\n", 1);
}

}  // namespace

bool becomes_control_byte(wchar_t ch) {
  const unsigned low = static_cast<unsigned>(ch) & 0xFFu;
  return low < 0x20u || low == 0x7Fu || (low >= 0x80u && low <= 0x9Fu);
}

std::wstring controller_text_problem(const std::wstring& text, const wchar_t* what,
                                     std::size_t line_chars_beside, const wchar_t* delimiters) {
  const std::wstring stops = delimiters != nullptr ? delimiters : L"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t ch = text[i];
    // A unit is narrowed to its low byte on the socket: a control byte would
    // end or split the line, and a unit beyond ASCII would arrive as another
    // character (two names could then select one probe).
    if (becomes_control_byte(ch) || static_cast<unsigned>(ch) > 0x7Eu) {
      return platform::wformat(
          L"%s holds U+%04X at position %u, a character the controller's "
          L"text (printable ASCII) cannot carry",
          what, static_cast<unsigned>(ch), static_cast<unsigned>(i + 1));
    }
    if (stops.find(ch) != std::wstring::npos) {
      return platform::wformat(L"%s holds '%c' at position %u, which ends the command's argument",
                               what, static_cast<wint_t>(ch), static_cast<unsigned>(i + 1));
    }
  }
  if (text.size() + line_chars_beside > kSendBufferBytes) {
    return platform::wformat(
        L"%s is %u characters long: its command line would not fit the "
        L"%u bytes of the send buffer",
        what, static_cast<unsigned>(text.size()), static_cast<unsigned>(kSendBufferBytes));
  }
  return std::wstring();
}

void refuse_controller_text(const std::wstring& problem) {
  const std::wstring sentence = L"Refused: " + problem + L"; nothing was sent to the controller";
  debug.Printf(L"CMM=%s %s\n", cmm_name(), sentence.c_str());
  show_error(drv().host.machine_interface, sentence.c_str(), 0, -1, false, nullptr);
}

std::wstring controller_safe_text(const std::wstring& text, const wchar_t* what,
                                  std::size_t line_chars_beside, const wchar_t* delimiters) {
  const std::wstring problem = controller_text_problem(text, what, line_chars_beside, delimiters);
  if (problem.empty()) return text;
  refuse_controller_text(problem);
  return std::wstring();
}

// A line that waits for its answer enters the queue together with its
// hold: appended one after the other, the line's own append could run the
// queue, write the line and go on to lines appended meanwhile (by a
// pseudo-command of that run, such as the homing question's "HC") before
// the hold was there, so that two lines would wait for one answer each at
// once and the answers could not be told apart.
void AddStringList(const std::wstring& line, int wait) {
  EntryNode entry = spare_entry();
  entry.front().assign(L"WriteComm:").append(line);
  debug.Printf(L"CMM=%s AddStringList:%s\n", cmm_name(), entry.front().c_str());
  if (wait != 0) {
    EntryNode hold = spare_entry();
    hold.front().assign(L"WaitResponse:");
    entry.splice(entry.end(), hold);
  }
  append_entry(entry);
  // The hold's trace line stays where it always was, after what the append
  // wrote; the queue counts of that run include the hold.
  if (wait != 0) debug.Printf(L"CMM=%s AddStringList:%s\n", cmm_name(), L"WaitResponse:");
}

void AppendLine(const std::wstring& entry) {
  EntryNode node = spare_entry();
  node.front().assign(entry);
  append_entry(node);
}

void AppendLine(std::wstring&& entry) {
  EntryNode node = spare_entry();
  node.front() = std::move(entry);
  append_entry(node);
}

int SendNext(bool reply_arrived) {
  for (;;) {
    int n = static_cast<int>(drv().link.strlist.size());
    int e = static_cast<int>(drv().link.error_strlist.size());
    if (n == 0 && e == 0) return 0;
    debug.Printf(L"CMM=%s String cnt: %d; Error cnt: %d;\n", cmm_name(), n, e);

    std::list<std::wstring>& queue = e > 0 ? drv().link.error_strlist : drv().link.strlist;
    TakenEntry taken(queue);
    std::wstring& entry = taken.text();
    debug.Printf(L"CMM=%s SendNext:%s\n", cmm_name(), entry.c_str());

    // Only the first entry of a run can use the reply that started it.
    bool released = reply_arrived;
    reply_arrived = false;

    if (entry_is(entry, L"WriteComm:")) {
      std::wstring& line = entry.erase(0, 10);
      if (fence_before_writing(line)) {
        // An owed fence goes out first and holds the line behind it; it is
        // no queued line, so the line numbers stay as they are.
        queue.push_front(L"WriteComm:" + line);
        platform::sleep_ms(kLinePauseMs);
        debug.Printf(L"CMM=%s %d>>>%s\n", cmm_name(), n, kFenceLine);
        drv().link.last_written_line = kFenceLine;
        fence_before_writing(kFenceLine);
        WriteComm(kFenceLine);
        queue.push_front(L"WaitResponse:");
        drv().link.awaited = kFenceLine;
        drv().link.awaited_number = drv().link.lines_written;
        return 1;
      }
      platform::sleep_ms(kLinePauseMs);
      debug.Printf(L"CMM=%s %d>>>%s\n", cmm_name(), n, line.c_str());
      drv().link.last_written_line = line;
      ++drv().link.lines_written;
      if (line == L"ListWPSystems()\r\n") drv().link.initial_state_owed = false;
      WriteComm(line);
    } else if (entry_is(entry, L"WaitEnd:")) {
      if (!run_wait_end()) {
        taken.put_back();
        return 1;
      }
    } else if (entry_is(entry, L"WaitResponse:")) {
      if (!released) {
        drv().link.awaited = drv().link.last_written_line;
        drv().link.awaited_number = drv().link.lines_written;
        taken.put_back();
        return 1;
      }
      drv().link.awaited.clear();
    } else if (entry_is(entry, L"Nap:")) {
      long long ms = leading_int32(entry.substr(4));
      if (ms > 0) platform::sleep_ms(static_cast<uint32_t>(ms > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : ms));
    } else if (entry_is(entry, L"Wait:")) {
      if (!run_wait(leading_int32(entry.substr(5)))) {
        taken.put_back();
        return 1;
      }
    } else if (entry_is(entry, L"AskHome:")) {
      if (!drv().status.homing_needed) continue;
      int answer = VLTMessageBox(drv().host.part_program, kHomeQuestionMessage, kStyleOkCancel,
                                 nullptr, 0, 0, 0, 0, 0);
      if (answer == kAnswerCancel) {
        homing_refused();
        continue;
      }
      AddStringList(L"HC\r\n", 1);
      send_message(drv().host.machine_interface, kHomingStartedMessage, 0, -1);
      return 1;
    } else if (entry_is(entry, L"WpsLoad:")) {
      std::wstring name = entry.substr(8);
      if (!name.empty()) {
        name = controller_safe_text(trim_white(name), L"the work-piece system name",
                                    kReadWpSystemLineChars, kArgumentDelimiters);
        if (!name.empty()) AddStringList(L"ReadWPSystem(" + name + L")\r\n", 1);
      }
      return 1;
    } else if (entry_is(entry, L"SetCmmInitialState:")) {
      run_set_initial_state();
      return 1;
    } else {
      return 1;  // an entry of no known form is dropped
    }
  }
}

void clear_command_queue() {
  drv().link.strlist.clear();
  drv().link.lines_queued = drv().link.lines_written;
  drv().link.awaited.clear();
  drv().link.last_written_line.clear();
}

void drop_queued_lines() {
  int kept = 0;
  for (const std::wstring& entry : drv().link.strlist)
    if (entry == kRecoveryClearEntry) ++kept;
  clear_command_queue();
  for (int i = 0; i < kept; ++i) drv().link.strlist.push_back(kRecoveryClearEntry);
  drv().link.lines_queued += kept;
  if (kept > 0) SendNext(false);
}

const std::wstring& awaited_line() { return drv().link.awaited; }

long long awaited_line_number() {
  return drv().link.awaited.empty() ? 0 : drv().link.awaited_number;
}

long long queued_line_number() { return drv().link.lines_queued; }

void forget_awaited_line() { drv().link.awaited.clear(); }
