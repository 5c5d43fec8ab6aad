#include "platform/ui/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

double ProgressBar::Fill() const noexcept {
  if (!(max_ > min_) || std::isnan(value_)) return 0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

}  // namespace platform::ui
