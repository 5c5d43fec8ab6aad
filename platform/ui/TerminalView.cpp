#include "platform/ui/TerminalView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/Button.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr int kBarCells = 30;
constexpr int kFewestBarCells = 10;
constexpr int kUnknownColumns = 80;
constexpr double kProgressInterval = 0.05;

// Marks a draw under way for its length, also when a font lookup fails in it.
class Drawing {
 public:
  explicit Drawing(bool& flag) : flag_(flag) { flag_ = true; }
  ~Drawing() { flag_ = false; }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

 private:
  bool& flag_;
};

// Control characters as blanks: a tab, a carriage return or an escape sequence from a text would move the
// cursor, and the rows the block takes could no longer be counted.
std::string Flat(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

struct Placed {
  float y, bottom, x;
  ViewItem item;
};

void Collect(const Container& container, float dx, float dy, std::vector<Placed>& out) {
  for (const auto& child : container.Children()) {
    if (!child->VisibleWithGroups()) continue;
    const float x = dx + child->X(), y = dy + child->Y();
    ViewItem item;
    item.name = child->Name();
    if (auto* inner = child->As<Container>()) {
      Collect(*inner, x, y, out);
      continue;
    }
    if (auto* text = child->As<TextField>()) {
      text->Redraw();
      if (text->Text().empty()) continue;
      item.text = Flat(text->Text());
    } else if (auto* bar = child->As<ProgressBar>()) {
      item.kind = ViewItem::Kind::Bar;
      item.value = bar->Value();
      item.fill = bar->Fill();
    } else if (auto* button = child->As<Button>()) {
      item.kind = ViewItem::Kind::Button;
      item.text = Flat(button->Title().empty() ? button->Name() : button->Title());
    } else {
      continue;
    }
    out.push_back({y, y + std::max(child->Height(), 1.0f), x, std::move(item)});
  }
}

// A bar is drawn `barCells` cells long.
std::string ItemText(const ViewItem& item, int barCells = kBarCells) {
  switch (item.kind) {
    case ViewItem::Kind::Bar: {
      const int cells = std::clamp(static_cast<int>(std::lround(item.fill * barCells)), 0, barCells);
      return "[" + std::string(static_cast<std::size_t>(cells), '#') + std::string(static_cast<std::size_t>(barCells - cells), '-') + "]";
    }
    case ViewItem::Kind::Button:
      return "[ " + item.text + " ]";
    case ViewItem::Kind::Text:
      break;
  }
  return item.text;
}

// The code point at `i`, moving `i` past it. A byte that starts no valid sequence is taken alone, as a
// terminal shows it: one replacement character.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80                  ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  i += length;
  return c;
}

// Columns a code point takes on a terminal: none for combining marks and zero-width spaces, two for the wide
// East Asian ranges and the common emoji, one for the rest (the middle dot U+00B7 among them).
int CellWidth(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
      (c >= 0xFE00 && c <= 0xFE0F))
    return 0;
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                 (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                 (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
                 (c >= 0x20000 && c <= 0x3FFFD)
             ? 2
             : 1;
}

int Cells(std::string_view line) {
  int cells = 0;
  for (std::size_t i = 0; i < line.size();) cells += CellWidth(NextCodePoint(line, i));
  return cells;
}

// Terminal rows that `line` takes at `columns`, wrapped as a terminal wraps it: a wide character that does
// not fit at the end of a row goes whole to the next.
int Rows(std::string_view line, int columns) {
  int rows = 1, column = 0;
  for (std::size_t i = 0; i < line.size();) {
    const int width = CellWidth(NextCodePoint(line, i));
    if (column > 0 && column + width > columns) {
      ++rows;
      column = 0;
    }
    column += width;
  }
  return rows;
}

std::string RowText(const ViewRow& row, int barCells = kBarCells) {
  std::string text;
  for (const auto& item : row.items) {
    if (!text.empty()) text += "  ";
    text += ItemText(item, barCells);
  }
  return text;
}

// The row in `fit` cells, its bars narrowed as far as that needs; none when it does not fit even so. The
// number beside a bar is what a person reads, so the bar gives way first.
std::optional<std::string> Fitted(const ViewRow& row, int fit) {
  std::string text = RowText(row);
  const int excess = Cells(text) - fit;
  if (excess <= 0) return text;
  const auto bars = static_cast<int>(
      std::count_if(row.items.begin(), row.items.end(), [](const ViewItem& i) { return i.kind == ViewItem::Kind::Bar; }));
  if (bars == 0) return std::nullopt;
  const int cells = kBarCells - (excess + bars - 1) / bars;
  if (cells < kFewestBarCells) return std::nullopt;
  return RowText(row, cells);
}

// A row as the plain output tells changes: its window and text, except that a bar counts by its whole number.
std::string RowKey(const WindowView& window, const ViewRow& row) {
  std::string key = window.name + "\x1e";
  for (const auto& item : row.items) {
    if (item.kind == ViewItem::Kind::Bar) return key + "bar:" + item.name + ":" + std::to_string(static_cast<long long>(std::floor(item.value)));
    key += ItemText(item) + "\x1f";
  }
  return key;
}

// `text` broken at blanks into lines of `fit` cells at most; none when a word alone is longer.
std::optional<std::vector<std::string>> Wrapped(const std::string& text, int fit) {
  std::vector<std::string> lines{std::string()};
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (Cells(word) > fit) return std::nullopt;
    if (!lines.back().empty() && Cells(lines.back()) + 1 + Cells(word) > fit) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + word;
  }
  return lines;
}

bool HasBar(const ViewRow& row) {
  return std::any_of(row.items.begin(), row.items.end(), [](const ViewItem& i) { return i.kind == ViewItem::Kind::Bar; });
}

// The immediate-mode pass as rows: a label a row, buttons drawn one after another sharing one.
WindowView InterfacePass(const engine::Gui& gui) {
  WindowView view;
  view.name = "interface pass";
  bool buttons = false;
  for (const auto& command : gui.LastPass()) {
    const bool button = command.kind == engine::DrawKind::Button;
    if (button || command.kind == engine::DrawKind::Label) {
      ViewItem item;
      item.kind = button ? ViewItem::Kind::Button : ViewItem::Kind::Text;
      item.text = Flat(command.text);
      if (!button && item.text.empty()) continue;
      if (!(button && buttons)) view.rows.emplace_back();
      view.rows.back().items.push_back(std::move(item));
    }
    buttons = button;
  }
  return view;
}

}  // namespace

const ViewItem* ViewModel::Find(const std::string& name) const {
  for (const auto& window : windows)
    for (const auto& row : window.rows)
      for (const auto& item : row.items)
        if (item.name == name) return &item;
  return nullptr;
}

std::vector<std::string> ViewModel::Texts() const {
  std::vector<std::string> texts;
  for (const auto& window : windows)
    for (const auto& row : window.rows)
      for (const auto& item : row.items)
        if (item.kind != ViewItem::Kind::Bar) texts.push_back(item.text);
  return texts;
}

TerminalView::TerminalView(std::ostream& out, bool terminal, ColumnSource columns)
    : out_(out), terminal_(terminal), columns_(std::move(columns)) {
  Root::Instance().AddChangeListener(*this);
}

TerminalView::~TerminalView() { Root::Instance().RemoveChangeListener(*this); }

void TerminalView::LineWrittenBelow(std::string_view text) {
  if (terminal_ && !narrow_) below_.emplace_back(text);
}

void TerminalView::SetNote(std::string note) { note_ = Flat(std::move(note)); }

bool TerminalView::IsTerminal(std::FILE* file) { return file && ::isatty(::fileno(file)) == 1; }

int TerminalView::Columns(std::FILE* file) {
  winsize size{};
  if (file && ::ioctl(::fileno(file), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

ViewModel TerminalView::Capture(const Root& root, const engine::Gui* gui) {
  ViewModel model;
  for (const auto& ref : root.Windows()) {
    Window* window = ref.Get();
    if (!window || !window->Visible() || !window->ContentPane()) continue;
    std::vector<Placed> placed;
    Collect(*window->ContentPane(), 0, 0, placed);
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.y < b.y; });
    WindowView view;
    view.name = window->ContentPane()->Name();
    std::vector<Placed> row;
    float bottom = 0;
    auto flush = [&] {
      if (row.empty()) return;
      std::stable_sort(row.begin(), row.end(), [](const Placed& a, const Placed& b) { return a.x < b.x; });
      ViewRow out;
      for (auto& p : row) out.items.push_back(std::move(p.item));
      view.rows.push_back(std::move(out));
      row.clear();
    };
    for (auto& p : placed) {
      if (!row.empty() && p.y >= bottom) flush();
      bottom = row.empty() ? p.bottom : std::max(bottom, p.bottom);
      row.push_back(std::move(p));
    }
    flush();
    model.windows.push_back(std::move(view));
  }
  if (gui) {
    if (WindowView pass = InterfacePass(*gui); !pass.rows.empty()) model.windows.push_back(std::move(pass));
  }
  return model;
}

std::vector<std::string> TerminalView::Lines(const ViewModel& model, int columns) {
  std::vector<std::string> lines;
  for (const auto& window : model.windows) {
    for (const auto& row : window.rows) lines.push_back(columns > 0 ? Fitted(row, columns - 1).value_or(RowText(row)) : RowText(row));
  }
  return lines;
}

void TerminalView::Frame(double realTime) {
  // Inside a batch a row may be half made (a bar beside its old number): its end or the next frame draws.
  if (drawing_ || Root::Instance().Changing()) return;
  const Drawing drawing(drawing_);
  const ViewModel model = Capture(Root::Instance(), gui_);
  terminal_ ? DrawOnTerminal(model, realTime) : DrawPlain(model);
}

void TerminalView::BeforeChange() {
  // On a terminal a state that lasts no frame cannot be seen anyway; the next frame draws the latest.
  if (terminal_ || !changed_ || drawing_) return;
  const Drawing drawing(drawing_);
  DrawPlain(Capture(Root::Instance(), gui_));
}

void TerminalView::AfterChange() noexcept { changed_ = true; }

void TerminalView::DrawPlain(const ViewModel& model) {
  changed_ = false;
  std::vector<std::string> keys;
  for (const auto& window : model.windows) {
    for (const auto& row : window.rows) {
      keys.push_back(RowKey(window, row));
      if (std::find(rowKeys_.begin(), rowKeys_.end(), keys.back()) == rowKeys_.end()) out_ << RowText(row) << '\n';
    }
  }
  // A terminal too narrow for the block: the note is the program's own line there too.
  if (terminal_ && !note_.empty()) {
    keys.push_back("\x1dnote\x1e" + note_);
    if (std::find(rowKeys_.begin(), rowKeys_.end(), keys.back()) == rowKeys_.end()) out_ << note_ << '\n';
  }
  if (keys != rowKeys_) out_.flush();
  rowKeys_ = std::move(keys);
}

void TerminalView::DrawOnTerminal(const ViewModel& model, double realTime) {
  int columns = columns_ ? columns_() : 0;
  if (columns <= 0) columns = kUnknownColumns;
  // A line that ends in the last column would leave the cursor waiting to wrap on some terminals.
  const int fit = columns - 1;
  std::vector<std::string> keys, lines;
  bool textChanged = false, fits = true;
  for (const auto& window : model.windows) {
    for (const auto& row : window.rows) {
      keys.push_back(RowKey(window, row));
      if (!HasBar(row) && std::find(rowKeys_.begin(), rowKeys_.end(), keys.back()) == rowKeys_.end()) textChanged = true;
      if (auto line = Fitted(row, fit)) lines.push_back(std::move(*line));
      else fits = false;
    }
  }
  // The note is the program's own: it may take several lines.
  if (!note_.empty()) {
    if (auto noteLines = Wrapped(note_, fit)) lines.insert(lines.end(), noteLines->begin(), noteLines->end());
    else fits = false;
  }
  if (!fits) {
    // Lines that stay where they are lose nothing to the width and never need erasing.
    if (!narrow_) {
      ClearBlock(columns);
      rowKeys_.clear();
      narrow_ = true;
    }
    DrawPlain(model);
    return;
  }
  if (narrow_) {
    // Wide enough again: a new block below the plain lines.
    narrow_ = false;
    drawn_.clear();
  }
  if (lines == drawn_ && below_.empty()) return;
  textChanged = textChanged || lines.size() != drawn_.size() || columns != drawnColumns_ || !below_.empty();
  if (!textChanged && lastDraw_ >= 0 && realTime - lastDraw_ < kProgressInterval) return;
  if (lines.empty()) {
    ClearBlock(columns);
  } else {
    // Each row cleared as it is drawn again, then what is left below it (see ClearBlock).
    if (const int up = BlockRows(columns); up > 0) out_ << "\x1b[" << up << "F";
    for (const auto& line : lines) out_ << "\x1b[K" << line << '\n';
    out_ << "\x1b[J";
    below_.clear();
  }
  out_.flush();
  drawn_ = std::move(lines);
  rowKeys_ = std::move(keys);
  drawnColumns_ = columns;
  lastDraw_ = realTime;
}

void TerminalView::ClearBlock(int columns) {
  // Row by row: tmux keeps a whole screen that is cleared from its top in the scrollback, which would gain a
  // copy of a block that starts there at every redraw.
  if (const int rows = BlockRows(columns); rows > 0) {
    out_ << "\x1b[" << rows << "F";
    for (int i = 0; i < rows; ++i) out_ << "\x1b[K\n";
    out_ << "\x1b[" << rows << "F";
  }
  drawn_.clear();
  below_.clear();
}

int TerminalView::BlockRows(int columns) const {
  int rows = 0;
  for (const auto& line : drawn_) rows += Rows(line, columns);
  for (const auto& line : below_) rows += Rows(line, columns);
  return rows;
}

}  // namespace platform::ui
