#include "platform/engine/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace platform::engine {

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  decimals = std::clamp(decimals, 0, 99);
  const bool negative = std::signbit(value);
  // Every double has a finite decimal expansion of at most 1074 places: written in full, the digit after
  // the last kept place decides the rounding exactly.
  constexpr int kExact = 1074;
  std::vector<char> buffer(320 + kExact);
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), std::chars_format::fixed,
                              kExact);
  std::string digits(buffer.data(), result.ptr);
  const std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1);
  const bool roundUp = fraction[static_cast<std::size_t>(decimals)] >= '5';
  std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(decimals));
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i) kept[static_cast<std::size_t>(i)] = '0';
    if (i < 0) kept.insert(kept.begin(), '1');
    else ++kept[static_cast<std::size_t>(i)];
  }
  const std::size_t wholeDigits = kept.size() - static_cast<std::size_t>(decimals);
  std::string text = negative ? "-" : "";
  text += kept.substr(0, wholeDigits);
  if (decimals > 0) text += "." + kept.substr(wholeDigits);
  return text;
}

}  // namespace platform::engine
