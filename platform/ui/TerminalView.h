// A terminal view of the root: the shown windows drawn as text rows (texts, progress bars with a bar of
// cells, buttons as "[ title ]"), rows laid out from the widgets' places. On a terminal the block is
// redrawn in place, at once when a text changes and at most every 50 ms for progress alone; elsewhere
// (a pipe, a log file) a row is written as a plain line only when its text, or its bar's whole number,
// changes, so a long download gives at most a hundred lines. Capture gives the same model to tests.
// Main thread.
#pragma once
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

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
  std::string name;
  std::vector<ViewRow> rows;
};

struct ViewModel {
  std::vector<WindowView> windows;  // bottom to top

  // The first visible item named `name`, or null.
  const ViewItem* Find(const std::string& name) const;
  // Every visible text and button title, in drawing order.
  std::vector<std::string> Texts() const;
};

class TerminalView {
 public:
  // Writes to `out`; `terminal` chooses in-place redrawing, `columns` the width rows are cut to there.
  TerminalView(std::ostream& out, bool terminal, int columns = 80);

  // Whether `file` is a terminal, and its width in columns (80 when unknown).
  static bool IsTerminal(std::FILE* file);
  static int Columns(std::FILE* file);

  // What the root shows now. Text fields redraw as they are read.
  static ViewModel Capture(const Root& root = Root::Instance());
  // A model's rows as text, cut to `columns` (0: not cut).
  static std::vector<std::string> Lines(const ViewModel& model, int columns = 0);

  // Draws what is due at `realTime` (seconds, the engine's unscaled time).
  void Frame(double realTime);

 private:
  std::ostream& out_;
  bool terminal_;
  int columns_;
  std::vector<std::string> drawn_;     // the lines last drawn
  std::vector<std::string> rowKeys_;   // per row: its text, or a bar row's whole numbers
  double lastDraw_ = -1;
  std::size_t lineCount_ = 0;          // lines of the block on the terminal
};

}  // namespace platform::ui
