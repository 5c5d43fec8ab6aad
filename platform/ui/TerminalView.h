// A terminal view of the root: the shown windows drawn as text rows (texts, progress bars with a bar of
// cells, buttons as "[ title ]"), rows laid out from the widgets' places, then the labels and buttons of
// the immediate-mode interface's last pass. On a terminal the block is redrawn in place, at once when a
// text changes and at most every 50 ms for progress alone, never in the middle of a batch of changes; the
// width is read at every redraw, a bar narrows so that its row keeps its number, and while a row still does
// not fit whole the rows are written as plain lines instead. Elsewhere (a pipe, a log file) a row is
// written as a plain line only when its text, or its bar's whole number, changes, so a long download gives
// at most a hundred lines, and every text a row takes is written even when it is replaced before the next
// frame. Capture gives the same model to tests. Main thread.
#pragma once
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Gui.h"
#include "platform/ui/Root.h"

namespace platform::ui {

struct ViewItem {
  enum class Kind { Text, Bar, Button };
  Kind kind = Kind::Text;
  std::string name;
  std::string text;  // a text's text, a button's title
  double value = 0;  // a bar's value
  double fill = 0;   // a bar's share of its range, 0 to 1
};

// Widgets whose vertical extents overlap share a row, left to right.
struct ViewRow {
  std::vector<ViewItem> items;
};

struct WindowView {
  std::string name;  // the content pane's, or "interface pass" for the immediate-mode controls
  std::vector<ViewRow> rows;
};

struct ViewModel {
  std::vector<WindowView> windows;  // bottom to top

  // The first visible item named `name`, or null.
  const ViewItem* Find(const std::string& name) const;
  // Every visible text and button title, in drawing order.
  std::vector<std::string> Texts() const;
};

class TerminalView : private Root::ChangeListener {
 public:
  // The terminal's width in columns now (0 or less: unknown, taken as 80).
  using ColumnSource = std::function<int()>;

  // Writes to `out`; `terminal` chooses in-place redrawing, `columns` tells the width there, asked at every
  // redraw, since the terminal may be resized at any time. Listens to the root's changes while it lives.
  explicit TerminalView(std::ostream& out, bool terminal = false, ColumnSource columns = {});
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Also shows the labels and buttons of `gui`'s last pass, after the windows (null: none). Not owned.
  void ShowInterfacePass(const engine::Gui* gui) noexcept { gui_ = gui; }
  // A line was written below the block by someone else, such as a typed line that the terminal echoed
  // (`text`, without its line break): the next redraw in place erases it with the old block, and does so
  // at once.
  void LineWrittenBelow(std::string_view text);
  // A line of the program's own below the rows on a terminal, such as how to answer the tip (empty: none),
  // broken at blanks where the terminal is narrower. Plain output off a terminal leaves it out: there the
  // program's log lines are read beside the view's.
  void SetNote(std::string note);

  // Whether `file` is a terminal, and its width in columns now (80 when unknown).
  static bool IsTerminal(std::FILE* file);
  static int Columns(std::FILE* file);

  // What the root shows now, and what `gui` drew in its last pass. Text fields redraw as they are read.
  static ViewModel Capture(const Root& root = Root::Instance(), const engine::Gui* gui = nullptr);
  // A model's rows as text. With `columns` above 0, a bar narrows, to 10 cells at least, so that its row fits
  // in `columns` - 1 cells; a row that does not fit even so is left whole.
  static std::vector<std::string> Lines(const ViewModel& model, int columns = 0);

  // Draws what is due at `realTime` (seconds, the engine's unscaled time); nothing while a batch of changes
  // is under way.
  void Frame(double realTime);

 private:
  // Plain output: a state not written yet is written before it is overwritten.
  void BeforeChange() override;
  void AfterChange() noexcept override;
  void DrawPlain(const ViewModel& model);
  void DrawOnTerminal(const ViewModel& model, double realTime);
  // Clears the block and what others wrote below it, leaving the cursor at its first row.
  void ClearBlock(int columns);
  // Rows from the block's first to the cursor: the block and what others wrote below it, counted at the
  // width now, since a terminal re-wraps what it shows when it narrows.
  int BlockRows(int columns) const;

  std::ostream& out_;
  bool terminal_;
  ColumnSource columns_;
  const engine::Gui* gui_ = nullptr;
  std::string note_;
  std::vector<std::string> drawn_;     // the lines of the block on the terminal
  std::vector<std::string> below_;     // lines others wrote below it since
  std::vector<std::string> rowKeys_;   // per row: its window and text, or a bar row's whole numbers
  int drawnColumns_ = 0;               // the width the block was drawn at
  double lastDraw_ = -1;
  bool narrow_ = false;                // the terminal was too narrow for the rows: plain lines
  bool changed_ = false;               // a change since the last plain draw
  bool drawing_ = false;
};

}  // namespace platform::ui
