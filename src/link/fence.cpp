// The fence's bookkeeping: the lines written before it that may still be
// answered, and whether its own answer is awaited.
//
// The controller answers in turn, so every answer of a line written before
// the fence arrives before the fence's "MovesComplete", and that answer can
// be no other line's: a synchronisation request written before the fence is
// recorded, and its "MovesComplete" comes first. A controller that drops the
// answers of aborted lines costs nothing: the lines are only ever matched,
// never waited for.
#include "link/fence.h"

#include <utility>
#include <vector>

#include "diag/terminal.h"
#include "link/answer_pairing.h"
#include "link/command_queue.h"
#include "platform/text.h"
#include "state/driver_state.h"
#include "state/layer_handlers_set.h"

const wchar_t* const kFenceLine = L"SYMovesComplete\r\n";

namespace {

// The work-piece listing lives above the link, so its end is reached
// through the layer handlers.
bool end_listing_arriving() {
  if (layer_handlers().end_wp_listing != nullptr) return layer_handlers().end_wp_listing();
  debug.Printf(L"CMM=%s no work-piece listing handler: no listing taken as arriving\n", cmm_name());
  return false;
}

bool window_open() { return drv().link.fence.collecting || drv().link.fence.awaited; }

void trace_discarded(const std::wstring& reply) {
  debug.Printf(L"CMM=%s Answer to a line written before the fence discarded: ", cmm_name());
  const std::wstring shown = reply + L"\n";
  debug.WriteText(shown.c_str());
}

}  // namespace

bool open_fence(bool awaited_answered) {
  Driver::Link::Fence& fence = drv().link.fence;
  // What an earlier fence still waited for is still owed, before the rest.
  std::vector<OutstandingLine> before;
  if (window_open()) before = std::move(fence.before);
  // The rest of a listing that was arriving belongs to the awaited line.
  const bool listing_arriving = end_listing_arriving();
  const std::wstring& awaited = awaited_line();
  if (!awaited_answered && line_is_answered(awaited)) before.push_back({awaited, listing_arriving});
  if (drv().link.moves_complete_pending) before.push_back({kFenceLine, false});
  forget_awaited_line();
  fence.before = std::move(before);
  fence.collecting = true;
  fence.awaited = false;
  fence.owed = false;
  if (!fence.before.empty())
    debug.Printf(L"CMM=%s %d line(s) written before the fence may still be answered\n", cmm_name(),
                 static_cast<int>(fence.before.size()));
  return !fence.before.empty();
}

void drop_fence() { drv().link.fence = Driver::Link::Fence{}; }

void queue_fence() { AddStringList(kFenceLine, 1); }

void owe_fence() {
  drv().link.fence.owed = true;
  debug.Printf(L"CMM=%s Fence owed: written before the next line\n", cmm_name());
}

bool fence_before_writing(const std::wstring& line) {
  Driver::Link::Fence& fence = drv().link.fence;
  if (fence.owed && line != kFenceLine) {
    fence.owed = false;
    return true;
  }
  if (!fence.collecting) return false;
  if (line == kFenceLine) {
    fence.collecting = false;
    fence.owed = false;
    fence.awaited = true;
    return false;
  }
  if (line_is_answered(line)) fence.before.push_back({line, false});
  return false;
}

bool discard_answer_before_fence(const std::wstring& reply) {
  if (!window_open()) return false;
  // Notices keep their meaning; an error is handled as any error (its
  // recovery's own fence then resolves the lines before it).
  if (is_notice(reply) || platform::begins_with(reply, L"EF")) return false;
  Driver::Link::Fence& fence = drv().link.fence;
  for (auto it = fence.before.begin(); it != fence.before.end(); ++it) {
    const AnswerFit fit = answer_fits(it->line, reply, it->started);
    if (fit == AnswerFit::kNone) continue;
    if (fit == AnswerFit::kWhole)
      fence.before.erase(it);
    else
      it->started = true;
    trace_discarded(reply);
    return true;
  }
  if (fence.awaited && platform::begins_with(reply, L"MovesComplete")) {
    debug.Printf(L"CMM=%s Fence answered: every line before it is resolved\n", cmm_name());
    fence = Driver::Link::Fence{};
  }
  return false;
}
