#include "platform/engine/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::engine {

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The largest double has 309 whole digits; a sign, a point and 99 places fit beside them.
  char buffer[420];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                    std::clamp(decimals, 0, 99));
  return std::string(buffer, result.ptr);
}

}  // namespace platform::engine
