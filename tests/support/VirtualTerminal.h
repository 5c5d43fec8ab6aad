// A small virtual terminal for tests of what a person sees: it applies the bytes a program writes (wrapping
// at the width, line breaks as carriage return and line feed, cursor up to a row's start, erase to the end
// of the row or of the screen) and re-wraps its lines when resized, as tmux and most terminals do. Wide
// characters take two cells. As tmux does, clearing the whole screen from its top keeps what it showed in
// the scrollback, which the screen here includes: it is no way to erase.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class VirtualTerminal {
 public:
  explicit VirtualTerminal(int columns) : columns_(columns) {}

  int Columns() const { return columns_; }
  // Whether every byte written so far was one this terminal knows.
  bool Understood() const { return unknown_.empty(); }
  const std::string& Unknown() const { return unknown_; }

  void Write(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t i = 0;
    while (i < pending_.size()) {
      const auto c = static_cast<unsigned char>(pending_[i]);
      if (c == 0x1b) {
        const std::size_t used = Escape(std::string_view(pending_).substr(i));
        if (used == 0) break;  // the rest of the sequence comes with the next write
        i += used;
      } else if (c == '\n') {
        Row(row_).wrapped = false;  // a line that ends here, though it wrapped before it was written over
        ++row_;
        column_ = 0;
        waiting_ = false;
        ++i;
      } else if (c == '\r') {
        column_ = 0;
        waiting_ = false;
        ++i;
      } else if (c < 0x20 || c == 0x7f) {
        unknown_ += "control " + std::to_string(c) + "; ";
        ++i;
      } else {
        const std::size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        if (i + length > pending_.size()) break;
        Put(pending_.substr(i, length));
        i += length;
      }
    }
    pending_.erase(0, i);
  }

  // The terminal's new width: every line is wrapped again, and the cursor stays at the same character.
  void Resize(int columns) {
    struct Line {
      std::vector<Cell> cells;
      bool cursor = false;
      std::size_t cursorAt = 0;  // cells before the cursor in the line
    };
    std::vector<Line> lines;
    const std::size_t rows = std::max(screen_.size(), static_cast<std::size_t>(row_) + 1);
    bool continues = false;
    for (std::size_t r = 0; r < rows; ++r) {
      if (!continues) lines.emplace_back();
      Line& line = lines.back();
      if (static_cast<int>(r) == row_) {
        line.cursor = true;
        line.cursorAt = line.cells.size() + static_cast<std::size_t>(column_);
      }
      if (r < screen_.size()) {
        for (const Cell& cell : screen_[r].cells)
          if (cell.width > 0) line.cells.push_back(cell);
        continues = screen_[r].wrapped;
      } else {
        continues = false;
      }
    }
    columns_ = columns;
    screen_.clear();
    row_ = column_ = 0;
    waiting_ = false;
    int cursorRow = 0, cursorColumn = 0;
    for (const Line& line : lines) {
      const int first = row_;
      for (std::size_t k = 0; k < line.cells.size(); ++k) {
        Put(line.cells[k].text, line.cells[k].width);
        if (line.cursor && k == line.cursorAt) {
          cursorRow = row_;
          cursorColumn = column_ - line.cells[k].width;
        }
      }
      if (line.cursor && line.cursorAt >= line.cells.size()) {
        cursorRow = row_;
        cursorColumn = std::min(column_, columns_ - 1);
      }
      Row(first);  // an empty line keeps its row
      ++row_;
      column_ = 0;
      waiting_ = false;
    }
    row_ = cursorRow;
    column_ = cursorColumn;
  }

  // The rows on the screen, blanks at their ends left out, without the empty rows at the bottom.
  std::vector<std::string> Screen() const {
    std::vector<std::string> rows;
    for (const auto& row : screen_) {
      std::string text;
      for (const Cell& cell : row.cells) text += cell.width == 0 ? "" : cell.text;
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(std::move(text));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

 private:
  struct Cell {
    std::string text = " ";
    int width = 1;  // 0: the right half of a wide character
  };
  struct ScreenRow {
    std::vector<Cell> cells;
    bool wrapped = false;  // the line goes on in the next row
  };

  static int Width(std::string_view ch) {
    char32_t c = 0;
    const auto lead = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 1) return 1;
    c = lead & (0x7f >> ch.size());
    for (std::size_t k = 1; k < ch.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(ch[k]) & 0x3f);
    const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3) ||
                      (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6);
    return wide ? 2 : 1;
  }

  ScreenRow& Row(int row) {
    if (screen_.size() <= static_cast<std::size_t>(row)) screen_.resize(static_cast<std::size_t>(row) + 1);
    return screen_[static_cast<std::size_t>(row)];
  }

  void Put(std::string_view ch, int width = -1) {
    if (width < 0) width = Width(ch);
    if (waiting_ || column_ + width > columns_) {
      Row(row_).wrapped = true;
      ++row_;
      column_ = 0;
      waiting_ = false;
    }
    auto& cells = Row(row_).cells;
    if (cells.size() < static_cast<std::size_t>(column_ + width)) cells.resize(static_cast<std::size_t>(column_ + width));
    cells[static_cast<std::size_t>(column_)] = Cell{std::string(ch), width};
    if (width == 2) cells[static_cast<std::size_t>(column_) + 1] = Cell{"", 0};
    column_ += width;
    if (column_ == columns_) {
      column_ = columns_ - 1;
      waiting_ = true;  // the next character wraps; a line break does not
    }
  }

  // Applies the escape sequence at the start of `text`; gives the bytes it took, 0 when it is not whole yet.
  std::size_t Escape(std::string_view text) {
    if (text.size() < 2) return 0;
    if (text[1] != '[') {
      unknown_ += "escape " + std::string(text.substr(0, 2)) + "; ";
      return 2;
    }
    std::size_t k = 2;
    while (k < text.size() && ((text[k] >= '0' && text[k] <= '9') || text[k] == ';')) ++k;
    if (k == text.size()) return 0;
    const std::string digits(text.substr(2, k - 2));
    const int n = digits.empty() ? 0 : std::stoi(digits);
    switch (text[k]) {
      case 'F':  // up n rows, to the row's start
        row_ = std::max(0, row_ - std::max(n, 1));
        column_ = 0;
        waiting_ = false;
        break;
      case 'K':  // erase from the cursor to the end of the row
        if (n != 0) unknown_ += "erase " + digits + "K; ";
        if (static_cast<std::size_t>(row_) < screen_.size()) {
          auto& row = screen_[static_cast<std::size_t>(row_)];
          if (row.cells.size() > static_cast<std::size_t>(column_)) row.cells.resize(static_cast<std::size_t>(column_));
          row.wrapped = false;
        }
        break;
      case 'J':  // erase from the cursor to the end of the screen
        if (n != 0) unknown_ += "erase " + digits + "J; ";
        if (row_ == 0 && column_ == 0) {
          row_ = static_cast<int>(screen_.size());
        } else if (static_cast<std::size_t>(row_) < screen_.size()) {
          auto& row = screen_[static_cast<std::size_t>(row_)];
          if (row.cells.size() > static_cast<std::size_t>(column_)) row.cells.resize(static_cast<std::size_t>(column_));
          row.wrapped = false;
          screen_.resize(static_cast<std::size_t>(row_) + 1);
        }
        break;
      default:
        unknown_ += "escape [" + std::string(text.substr(2, k - 1)) + "; ";
    }
    return k + 1;
  }

  int columns_;
  std::vector<ScreenRow> screen_;
  int row_ = 0, column_ = 0;
  bool waiting_ = false;  // the cursor is past the last column, waiting to wrap
  std::string pending_;   // an unfinished sequence or character from the last write
  std::string unknown_;
};

}  // namespace testing_support
