#include "platform/ui/TerminalView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr int kBarCells = 30;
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
      item.text = text->Text();
      std::replace(item.text.begin(), item.text.end(), '\n', ' ');
    } else if (auto* bar = child->As<ProgressBar>()) {
      item.kind = ViewItem::Kind::Bar;
      item.value = bar->Value();
      item.fill = bar->Fill();
    } else if (auto* button = child->As<Button>()) {
      item.kind = ViewItem::Kind::Button;
      item.text = button->Title().empty() ? button->Name() : button->Title();
    } else {
      continue;
    }
    out.push_back({y, y + std::max(child->Height(), 1.0f), x, std::move(item)});
  }
}

std::string ItemText(const ViewItem& item) {
  switch (item.kind) {
    case ViewItem::Kind::Bar: {
      const int cells = static_cast<int>(std::lround(item.fill * kBarCells));
      return "[" + std::string(static_cast<std::size_t>(cells), '#') + std::string(static_cast<std::size_t>(kBarCells - cells), '-') + "]";
    }
    case ViewItem::Kind::Button:
      return "[ " + item.text + " ]";
    case ViewItem::Kind::Text:
      break;
  }
  return item.text;
}

// Columns a code point takes on a terminal: two for the wide East Asian ranges.
int CellWidth(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                 (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                 (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD)
             ? 2
             : 1;
}

// `line` cut to `columns` terminal cells, on code point boundaries.
std::string Cut(const std::string& line, int columns) {
  int used = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < line.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
    used += CellWidth(c);
    if (used > columns) break;
    i += length;
  }
  return line.substr(0, i);
}

std::string RowText(const ViewRow& row) {
  std::string text;
  for (const auto& item : row.items) {
    if (!text.empty()) text += "  ";
    text += ItemText(item);
  }
  return text;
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
      item.text = command.text;
      std::replace(item.text.begin(), item.text.end(), '\n', ' ');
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

TerminalView::TerminalView(std::ostream& out, bool terminal, int columns)
    : out_(out), terminal_(terminal), columns_(std::max(columns, 10)) {
  Root::Instance().AddChangeListener(*this);
}

TerminalView::~TerminalView() { Root::Instance().RemoveChangeListener(*this); }

void TerminalView::LinesWrittenBelow(int lines) noexcept { linesBelow_ += std::max(lines, 0); }

void TerminalView::SetNote(std::string note) {
  std::replace(note.begin(), note.end(), '\n', ' ');
  note_ = std::move(note);
}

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
    for (const auto& row : window.rows) lines.push_back(columns > 0 ? Cut(RowText(row), columns) : RowText(row));
  }
  return lines;
}

void TerminalView::Frame(double realTime) {
  // Inside a batch a row may be half made (a bar beside its old number): its end or the next frame draws.
  if (drawing_ || Root::Instance().Changing()) return;
  const Drawing drawing(drawing_);
  const ViewModel model = Capture(Root::Instance(), gui_);
  terminal_ ? DrawInPlace(model, realTime) : DrawPlain(model);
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
  if (keys != rowKeys_) out_.flush();
  rowKeys_ = std::move(keys);
}

void TerminalView::DrawInPlace(const ViewModel& model, double realTime) {
  std::vector<std::string> keys;
  bool textChanged = false;
  for (const auto& window : model.windows) {
    for (const auto& row : window.rows) {
      keys.push_back(RowKey(window, row));
      if (!HasBar(row) && std::find(rowKeys_.begin(), rowKeys_.end(), keys.back()) == rowKeys_.end()) textChanged = true;
    }
  }
  std::vector<std::string> lines = Lines(model, columns_ - 1);
  if (!note_.empty()) lines.push_back(Cut(note_, columns_ - 1));
  if (lines == drawn_) return;
  textChanged = textChanged || lines.size() != drawn_.size();
  if (!textChanged && lastDraw_ >= 0 && realTime - lastDraw_ < kProgressInterval) return;
  // Back to the block's first line, above what others wrote below it, clear to the end, draw it again.
  const std::size_t up = lineCount_ > 0 ? lineCount_ + static_cast<std::size_t>(linesBelow_) : 0;
  if (up > 0) out_ << "\x1b[" << up << "F\x1b[J";
  for (const auto& line : lines) out_ << line << '\n';
  out_.flush();
  lineCount_ = lines.size();
  linesBelow_ = 0;
  drawn_ = std::move(lines);
  rowKeys_ = std::move(keys);
  lastDraw_ = realTime;
}

}  // namespace platform::ui
