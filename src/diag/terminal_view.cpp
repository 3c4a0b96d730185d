// The terminal window's portable behaviour (see terminal_view.h).
#include "diag/terminal_view.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "diag/terminal_window_host.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "regkeep.h"

using platform::TerminalKey;
using platform::TerminalScrollBar;
using platform::TerminalScrollRequest;
using platform::TerminalSizeType;
using platform::ui::Rect;

namespace {

// Windows with one of these titles remember their placement each under their own value name;
// windows with other titles share the single value kTerminalSizeValue.
constexpr const wchar_t* kNamedTitles[] = {L"Terminal Window", L"Interface",
                                           L"Controller Terminal"};

// The length check comes first, so the loop can index both strings up to n without running past
// either end.
bool equal_ignoring_case(const std::wstring& a, const wchar_t* b) {
  std::size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// A scanner over a stored value with the rules of a C scan: numbers and
// words are preceded by any white space.
class FieldScanner {
 public:
  // The scanner keeps a reference, not a copy: the scanned string must outlive it.
  explicit FieldScanner(const std::wstring& text) : text_(text) {}

  // On failure out is untouched and pos_ has moved only past white space, so a caller can stop
  // there and keep the fields it already has. In base 16, "ff" and "0xff" both give 255.
  bool number(long& out, int base) {
    skip_space();
    std::size_t at = pos_;
    bool negative = false;
    if (at < text_.size() && (text_[at] == L'-' || text_[at] == L'+')) {
      negative = text_[at] == L'-';
      ++at;
    }
    // The prefix is skipped only when a hex digit follows it. A bare "0x" therefore reads as the
    // number 0 and leaves the "x" unread.
    if (base == 16 && at + 1 < text_.size() && text_[at] == L'0' &&
        (text_[at + 1] == L'x' || text_[at + 1] == L'X') &&
        digit(text_.size() > at + 2 ? text_[at + 2] : 0, base) >= 0) {
      at += 2;
    }
    unsigned long value = 0;
    std::size_t first = at;
    for (int d; at < text_.size() && (d = digit(text_[at], base)) >= 0; ++at) {
      value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    }
    if (at == first) return false;
    pos_ = at;
    out = negative ? -static_cast<long>(value) : static_cast<long>(value);
    return true;
  }

  // Takes characters up to the next white space or max_chars, whichever comes first; the rest of a
  // longer word stays unread.
  bool word(std::wstring& out, std::size_t max_chars) {
    skip_space();
    std::size_t at = pos_;
    while (at < text_.size() && at - pos_ < max_chars && !std::iswspace(text_[at])) ++at;
    if (at == pos_) return false;
    out = text_.substr(pos_, at - pos_);
    pos_ = at;
    return true;
  }

 private:
  static int digit(wchar_t c, int base) {
    int d = -1;
    if (c >= L'0' && c <= L'9')
      d = c - L'0';
    else if (c >= L'a' && c <= L'f')
      d = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
      d = c - L'A' + 10;
    // A letter is refused here when the base is too small: 'a' yields 10, which passes in base 16
    // but becomes -1 in base 10 and so ends a decimal number.
    return d < base ? d : -1;
  }
  void skip_space() {
    while (pos_ < text_.size() && std::iswspace(text_[pos_])) ++pos_;
  }

  const std::wstring& text_;
  std::size_t pos_ = 0;
};

// A decimal number at the start of text (after white space), 0 when there
// is none.
int32_t leading_number(const wchar_t* text) {
  while (std::iswspace(*text)) ++text;
  bool negative = *text == L'-';
  if (*text == L'-' || *text == L'+') ++text;
  long long value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    // Growth stops once the limit is reached, so value cannot overflow however many digits follow.
    // For "99999999999" nine digits give 999999999, the tenth gives 9999999999, the eleventh is
    // skipped, and the result is cut to 2147483647.
    if (value < 0x7FFFFFFFLL) value = value * 10 + (*text - L'0');
  }
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int32_t>(negative ? -value : value);
}

// A negative limit counts as 0, which is the case when the whole text fits the window: position 5
// with limit -3 gives 0, position 12 with limit 9 gives 9.
int32_t clamp_position(int32_t position, int32_t limit) {
  return std::max<int32_t>(0, std::min(position, std::max<int32_t>(0, limit)));
}

}  // namespace

// The field order is a stored format shared with parse_font_value: the colour in hex, five long
// values, eight byte values, then the face. Change both functions together, or values already
// saved will be misread.
std::wstring format_font_value(uint32_t colour, const platform::TerminalFont& font) {
  return platform::wformat(L"%lx %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d %s",
                           static_cast<unsigned long>(colour), static_cast<long>(font.height),
                           static_cast<long>(font.width), static_cast<long>(font.escapement),
                           static_cast<long>(font.orientation), static_cast<long>(font.weight),
                           font.italic, font.underline, font.strike_out, font.char_set,
                           font.out_precision, font.clip_precision, font.quality,
                           font.pitch_and_family, font.face.c_str());
}

// Returns how many fields were read, 15 for a complete value. Each field is stored as soon as it
// is read, so a short text changes only the leading ones: "ff -12 0" sets the colour to 255, the
// height to -12 and the width to 0, and returns 3.
int parse_font_value(const std::wstring& text, uint32_t& colour, platform::TerminalFont& font) {
  FieldScanner scan(text);
  long value = 0;
  if (!scan.number(value, 16)) return 0;
  colour = static_cast<uint32_t>(value);
  int32_t* longs[] = {&font.height, &font.width, &font.escapement, &font.orientation, &font.weight};
  int fields = 1;
  for (int32_t* field : longs) {
    if (!scan.number(value, 10)) return fields;
    *field = static_cast<int32_t>(value);
    ++fields;
  }
  uint8_t* bytes[] = {&font.italic,   &font.underline,       &font.strike_out,
                      &font.char_set, &font.out_precision,   &font.clip_precision,
                      &font.quality,  &font.pitch_and_family};
  for (uint8_t* field : bytes) {
    if (!scan.number(value, 10)) return fields;
    *field = static_cast<uint8_t>(value);
    ++fields;
  }
  std::wstring face;
  if (!scan.word(face, kTerminalFaceChars)) return fields;
  font.face = face;
  return fields + 1;
}

bool is_named_terminal_title(const std::wstring& title) {
  for (const wchar_t* name : kNamedTitles) {
    if (equal_ignoring_case(title, name)) return true;
  }
  return false;
}

std::wstring placement_value_name(const std::wstring& title) {
  return is_named_terminal_title(title) ? title : std::wstring(kTerminalSizeValue);
}

// Expects four numbers parted by single spaces, as save_placement writes them. Fewer than three
// spaces give no placement, whereas a part that isn't a number reads as 0.
std::optional<Rect> parse_placement(const std::wstring& text) {
  int32_t numbers[4] = {};
  const wchar_t* at = text.c_str();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      at = std::wcschr(at, L' ');
      if (at == nullptr) return std::nullopt;
      ++at;
    }
    numbers[i] = leading_number(at);
  }
  return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The marks show the state in the caption: the title "Trace", top-most and paused, becomes
// "-Trace...".
std::wstring compose_terminal_title(const std::wstring& title, bool top_most, bool paused) {
  std::wstring caption = top_most ? L"-" : L"";
  caption += title;
  if (paused) caption += L"...";
  return caption;
}

// The ids come back through on_command. The two toggles carry the current state, so the menu has
// to be built afresh each time it is shown.
std::vector<platform::TerminalMenuItem> terminal_menu(bool paused, bool top_most) {
  return {
      {kTerminalClear, L"&Clear\tDel", false},
      {kTerminalTopMost, L"&Top most\tAlt+F4", top_most},
      {kTerminalPause, L"&Pause\tScroll Lock", paused},
      {0, L"", false},
      {kTerminalFont, L"&Font...", false},
      {kTerminalSave, L"&Save...\tPrtSc", false},
  };
}

// The history holds at least one line from here on, an empty one if need be; put_char and append
// call history_.back() without checking.
TerminalView::TerminalView(TerminalViewOwner& owner) : owner_(owner) { history_.emplace_back(); }

TerminalView::~TerminalView() {
  // The window goes before the history it paints from.
  window_.reset();
}

// While the factory runs, window_ is still null, so on_create records the new window in creating_
// for the methods that need one before ownership has passed to window_.
bool TerminalView::create(const std::wstring& title, bool top_most) {
  title_ = title;
  platform::TerminalWindowRequest request;
  request.title = title;
  request.top_most = top_most;
  if (auto rect = restore_placement(title)) {
    request.has_rect = true;
    request.rect = *rect;
  }
  std::unique_ptr<platform::TerminalWindow> made = terminal_window_factory(request, *this);
  // Cleared whether or not creation succeeded: from here window_ is the only way to the window,
  // and after a failure the raw pointer must not be used again.
  creating_ = nullptr;
  if (!made) return false;
  window_ = std::move(made);
  return true;
}

// Call only after create has returned true, as window_ is used unchecked. The frame's extra width
// (outer 816, client 800: 16) lets resize turn a text width into a window width.
void TerminalView::fit_after_create() {
  Rect outer = window_->window_rect();
  Rect client = window_->client_rect();
  clientHeight = client.height();
  clientWidth = client.width();
  frameExtraWidth = outer.width() - client.width();
  resize(TerminalSizeType::kRestored, clientWidth, clientHeight);
}

void TerminalView::show() {
  if (window_) window_->show();
}

void TerminalView::hide() {
  if (window_) window_->hide();
}

void TerminalView::set_title(const std::wstring& caption) {
  if (window_) window_->set_title(caption);
}

void TerminalView::set_top_most(bool top_most) {
  if (window_) window_->set_top_most(top_most);
}

// Needs maxLines to be at least 1, otherwise the loop would pop from an empty list.
void TerminalView::end_line() {
  // The list never grows past maxLines: the oldest line leaves before the
  // new one comes.
  while (static_cast<int32_t>(history_.size()) >= maxLines) history_.pop_front();
  history_.emplace_back();
  // Deliberately beyond the last valid position; the clamp in resize pulls it back so that the
  // newest line shows. With 100 lines and 25 visible rows, 100 becomes 75.
  firstLine = static_cast<int32_t>(history_.size());
}

// A full line is closed at once, so the current line is always shorter than lineWidth between
// calls.
void TerminalView::put_char(wchar_t c) {
  history_.back() += c;
  if (static_cast<int32_t>(history_.back().size()) >= lineWidth) end_line();
}

// Reads exactly length characters and needs no terminator. The layout is updated once at the end
// rather than per character.
void TerminalView::append(const wchar_t* text, int length, uint16_t input_flags) {
  for (int k = 0; k < length; ++k) {
    wchar_t c = text[k];
    switch (c) {
      // Starts a fresh line only when the current one has text, so repeats add no blank lines.
      case L'\x01':
        if (!history_.back().empty()) end_line();
        break;
      case L'\n':
        end_line();
        break;
      // Stops at the start of the current line; it never reaches back into the previous one.
      case L'\b':
        if (!history_.back().empty()) history_.back().pop_back();
        break;
      case L'\t':
        // Puts at least one space. With a tab width of 8, column 5 gets three and column 8 gets
        // eight. If the line wraps on the way, the new line's size is 0 and the loop ends there
        // too.
        do {
          put_char(L' ');
        } while (history_.back().size() % kTerminalTabWidth != 0);
        break;
      // Empties the current line so that the text that follows replaces it, unless the flag asks
      // for carriage returns to be ignored.
      case L'\r':
        if ((input_flags & kTerminalIgnoreCarriageReturns) == 0) history_.back().clear();
        break;
      default:
        put_char(c);
        break;
    }
  }
  resize_to_client();
}

void TerminalView::reset_history() {
  history_.clear();
  history_.emplace_back();
}

void TerminalView::clear_history() {
  reset_history();
  resize_to_client();
}

void TerminalView::resize_to_client() {
  resize(TerminalSizeType::kRestored, clientWidth, clientHeight);
}

// All layout changes come through here. Scroll limits are recomputed only while the window is
// shown, and the divisions rely on measure_font having set lineHeight and charWidth to at least 1.
void TerminalView::resize(TerminalSizeType type, int32_t width, int32_t height) {
  platform::TerminalWindow* window = window_ ? window_.get() : creating_;
  if (window == nullptr) return;
  if (textWidth < width) {
    // The window never grows wider than its text.
    window->set_window_width(frameExtraWidth + textWidth);
  } else if (owner_.terminal_window_state() > 0) {
    clientHeight = height;
    clientWidth = width;
    // The first line that still fills the window: 100 lines, a height of 400 and lines of 16 give
    // 100 - 25 = 75. It is 0 when everything fits.
    lastFirstLine =
        std::max<int32_t>(0, static_cast<int32_t>(history_.size()) - clientHeight / lineHeight);
    // Not negative, because the branch above has taken the case of a client area wider than the
    // text.
    lastFirstColumn = (textWidth - clientWidth) / charWidth;
    firstLine = clamp_position(firstLine, lastFirstLine);
    firstColumn = clamp_position(firstColumn, lastFirstColumn);
    window->set_scroll_bar(TerminalScrollBar::kVertical, lastFirstLine, firstLine);
    window->set_scroll_bar(TerminalScrollBar::kHorizontal, lastFirstColumn, firstColumn);
    window->invalidate();
  }
  // The rectangle of a minimised or maximised window must not replace the stored one, which create
  // uses to place the next window.
  if (type != TerminalSizeType::kMinimised && type != TerminalSizeType::kMaximised)
    save_placement();
}

void TerminalView::scroll(TerminalScrollBar bar, TerminalScrollRequest request, int32_t thumb) {
  if (!window_) return;
  bool vertical = bar == TerminalScrollBar::kVertical;
  // A reference to the member, so the assignment below moves the view itself.
  int32_t& position = vertical ? firstLine : firstColumn;
  int32_t limit = vertical ? lastFirstLine : lastFirstColumn;
  // A vertical page is the number of whole visible lines, at least 1. A horizontal one is an
  // eighth of the visible columns: 800 / 8 / 8 = 12.
  int32_t page =
      vertical ? std::max<int32_t>(1, clientHeight / lineHeight) : clientWidth / charWidth / 8;
  int32_t delta = 0;
  switch (request) {
    case TerminalScrollRequest::kLineBack:
      delta = -1;
      break;
    case TerminalScrollRequest::kLineForward:
      delta = 1;
      break;
    case TerminalScrollRequest::kPageBack:
      delta = -page;
      break;
    case TerminalScrollRequest::kPageForward:
      delta = page;
      break;
    // Vertical scrolling follows the thumb while it is dragged; horizontal scrolling waits for its
    // final position.
    case TerminalScrollRequest::kThumbTrack:
      delta = vertical ? thumb - position : 0;
      break;
    case TerminalScrollRequest::kThumbPosition:
      delta = vertical ? 0 : thumb - position;
      break;
    case TerminalScrollRequest::kTop:
      delta = vertical ? -position : 0;
      break;
    case TerminalScrollRequest::kBottom:
      delta = vertical ? limit - position : 0;
      break;
    case TerminalScrollRequest::kOther:
      break;
  }
  int32_t target = clamp_position(position + delta, limit);
  // The distance is taken again after clamping, so the content moves only as far as the position
  // did: from 73 with a page of 25 and a limit of 75 it is 2, not 25. The content shifts the
  // opposite way, hence the minus signs below.
  delta = target - position;
  if (delta == 0) return;
  position = target;
  if (vertical) {
    window_->scroll_content(0, -delta * lineHeight);
  } else {
    window_->scroll_content(-delta * charWidth, 0);
  }
  window_->set_scroll_position(bar, position);
}

// Needs an existing window, finished or still being created, since the defaults come from it. They
// are set before parsing because parse_font_value leaves missing fields as they were.
void TerminalView::load_font() {
  platform::TerminalWindow* window = window_ ? window_.get() : creating_;
  std::wstring text = GetRegString(kTerminalHistorySection, kTerminalFontValue, L"");
  // Fields the value lacks keep the system's choice.
  textColour = window->default_text_colour();
  windowFont = window->default_font();
  if (!text.empty()) parse_font_value(text, textColour, windowFont);
}

void TerminalView::save_font() {
  WriteRegString(kTerminalHistorySection, kTerminalFontValue,
                 format_font_value(textColour, windowFont).c_str(), false);
}

void TerminalView::measure_font() {
  platform::TerminalWindow* window = window_ ? window_.get() : creating_;
  platform::TerminalFontMetrics metrics = window->measure_font(windowFont);
  // Kept within 1..255 (the sizes are 8-bit, and divisors).
  auto byte_size = [](int32_t v) { return std::max<int32_t>(1, std::min<int32_t>(255, v)); };
  charWidth = byte_size(metrics.average_width);
  lineHeight = byte_size(metrics.height + metrics.external_leading);
  // Widens the cell of a variable-pitch font by half, as many characters exceed the average: 7
  // becomes 10. The text width then allows one cell more than lineWidth.
  int32_t cell = metrics.variable_pitch ? metrics.average_width * 3 / 2 : metrics.average_width;
  textWidth = (lineWidth + 1) * cell;
}

std::optional<Rect> TerminalView::restore_placement(const std::wstring& title) {
  std::wstring text =
      GetRegString(kTerminalHistorySection, placement_value_name(title).c_str(), L"");
  if (text.empty()) return std::nullopt;
  return parse_placement(text);
}

// Records the window only when its top left corner lies on the desktop, so a window moved partly
// off the left or top edge keeps its earlier stored placement.
void TerminalView::save_placement() {
  platform::TerminalWindow* window = window_ ? window_.get() : creating_;
  Rect rect = window->window_rect();
  Rect desktop = window->desktop_rect();
  if (!(rect.top < desktop.bottom && rect.left < desktop.right && rect.left >= 0 && rect.top >= 0))
    return;
  std::wstring text =
      platform::wformat(L"%d %d %d %d", rect.left, rect.top, rect.right, rect.bottom);
  bool named = is_named_terminal_title(title_);
  std::wstring name = named ? title_ : std::wstring(kTerminalSizeValue);
  // Every appended text ends in resize and so gets here; without this comparison each one would
  // write to the registry even though the window had not moved.
  if (name == savedName_ && text == savedText_) return;
  // The shared size value doesn't tell which window it belongs to, so the title is stored beside
  // it.
  if (!named) WriteRegString(kTerminalHistorySection, kTerminalNameValue, title_.c_str(), false);
  WriteRegString(kTerminalHistorySection, name.c_str(), text.c_str(), false);
  savedName_ = name;
  savedText_ = text;
}

void TerminalView::choose_font() {
  if (!window_) return;
  // The dialog works on copies, so cancelling leaves the current font and colour as they are.
  platform::TerminalFont font = windowFont;
  uint32_t colour = textColour;
  if (!window_->choose_font(font, colour)) return;
  textColour = colour;
  windowFont = font;
  save_font();
  // Must come before the resize, which divides by the new character sizes.
  measure_font();
  resize_to_client();
}

void TerminalView::save_snippet() {
  if (!window_) return;
  std::wstring path;
  if (!window_->choose_snippet_file(path)) return;
  // Binary mode goes with the explicit "\r\n" added to each line below.
  auto file = platform::open_write_file(path, platform::OpenMode::kReplaceBinary);
  if (!file) return;
  for (const std::wstring& line : history_) {
    std::string bytes = platform::narrow_ansi(line + L"\r\n");
    file->write(bytes.data(), bytes.size());
  }
  // Closed before the owner is told, so that the file is finished when snippet_saved receives its
  // path.
  file->close();
  owner_.snippet_saved(path);
}

// Runs inside create. The pointer has to be set first, because load_font and measure_font find the
// window through it.
void TerminalView::on_create(platform::TerminalWindow& window) {
  creating_ = &window;
  load_font();
  measure_font();
}

void TerminalView::on_size(TerminalSizeType type, int32_t width, int32_t height) {
  resize(type, width, height);
}

void TerminalView::on_paint(const Rect& area, platform::TerminalPainter& painter) {
  int32_t count = static_cast<int32_t>(history_.size());
  int32_t from = std::max<int32_t>(0, area.top / lineHeight + firstLine - 1);
  int32_t to = std::min<int32_t>(count, area.bottom / lineHeight + firstLine + 1);
  for (int32_t n = from; n < to; ++n) {
    painter.draw_line(-charWidth * firstColumn, (n - firstLine) * lineHeight,
                      history_[static_cast<std::size_t>(n)]);
  }
}

void TerminalView::on_scroll(TerminalScrollBar bar, TerminalScrollRequest request, int32_t thumb) {
  scroll(bar, request, thumb);
}

bool TerminalView::on_key_down(TerminalKey key) {
  switch (key) {
    case TerminalKey::kPageUp:
      scroll(TerminalScrollBar::kVertical, TerminalScrollRequest::kPageBack, 0);
      return true;
    case TerminalKey::kPageDown:
      scroll(TerminalScrollBar::kVertical, TerminalScrollRequest::kPageForward, 0);
      return true;
    case TerminalKey::kUp:
      scroll(TerminalScrollBar::kVertical, TerminalScrollRequest::kLineBack, 0);
      return true;
    case TerminalKey::kDown:
      scroll(TerminalScrollBar::kVertical, TerminalScrollRequest::kLineForward, 0);
      return true;
    default:
      return false;
  }
}

bool TerminalView::on_key_up(TerminalKey key) {
  switch (key) {
    case TerminalKey::kDelete:
      clear_history();
      return true;
    case TerminalKey::kPrintScreen:
      save_snippet();
      return true;
    case TerminalKey::kScrollLock:
      owner_.toggle_pause();
      return true;
    default:
      return false;
  }
}

// Asks the owner for both states at the moment of the click, so the menu matches changes made by
// key or by code.
void TerminalView::on_right_button_up(platform::ui::Point at) {
  if (!window_) return;
  std::vector<platform::TerminalMenuItem> menu =
      terminal_menu(owner_.terminal_paused(), owner_.terminal_top_most());
  platform::ui::Point screen = window_->client_to_screen(at);
  window_->notify_main_window();
  window_->track_menu(menu, screen);
}

void TerminalView::on_close_request() { owner_.close_requested(); }

bool TerminalView::on_maximise_request() {
  // One more than the text width makes resize take its "too wide" branch: maximising only widens
  // the window to its full text and leaves the height alone.
  resize(TerminalSizeType::kRestored, textWidth + 1, clientHeight);
  return true;
}

// Ids without a case, such as the menu's 0 entry, do nothing.
void TerminalView::on_command(int id) {
  switch (id) {
    case kTerminalClear:
      clear_history();
      break;
    case kTerminalPause:
      owner_.toggle_pause();
      break;
    case kTerminalTopMost:
      owner_.toggle_top_most();
      break;
    case kTerminalFont:
      choose_font();
      break;
    case kTerminalSave:
      save_snippet();
      break;
    default:
      break;
  }
}
