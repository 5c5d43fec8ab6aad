// A progress bar: a value between its minimum and maximum (0 to 100 unless the package says otherwise).
#pragma once
#include "platform/ui/Widget.h"

namespace platform::ui {

class ProgressBar : public Widget {
 public:
  ProgressBar() = default;

  double Value() const noexcept { return value_; }
  // Any value is kept; the bar draws it clamped to its range.
  void SetValue(double value);
  double Min() const noexcept { return min_; }
  double Max() const noexcept { return max_; }
  void SetRange(double min, double max);
  // The share of the range that the bar fills, 0 to 1.
  double Fill() const noexcept;

 private:
  double value_ = 0;
  double min_ = 0;
  double max_ = 100;
};

}  // namespace platform::ui
