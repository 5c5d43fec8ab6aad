/*
 * Stores value and range as given and works out the filled share on demand.
 */
#include "platform/ui/ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Root.h"

namespace platform::ui {

void ProgressBar::SetValue(double value) {
  if (value == value_) return;
  Root::ChangeBatch change;
  value_ = value;
}

void ProgressBar::SetRange(double min, double max) {
  if (min == min_ && max == max_) return;
  Root::ChangeBatch change;
  min_ = min, max_ = max;
}

double ProgressBar::Fill() const noexcept {
  // The negated comparison also catches NaN bounds. Otherwise 30 in 20 to 40 gives 0.5.
  if (!(max_ > min_) || std::isnan(value_)) return 0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

}  // namespace platform::ui
