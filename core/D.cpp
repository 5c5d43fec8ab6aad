/*
 * Lays out numbers as text and sends finished log lines to their destination. NetNumberText takes
 * the shortest digits from std::to_chars and places the point or exponent itself; the two
 * NumberText overloads differ in the precision they pass. WriteLog picks one destination, while
 * WriteError ends at the engine log on every platform.
 */
#include "core/D.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/DebugManager.h"

using platform::engine::Engine;
using platform::engine::LogType;

namespace {

// `precision` is the class library's 15 for a double and 7 for a float: up to that many integer digits (or
// as many as the shortest text has) are written out in full.
template <class F>
std::string NetNumberText(F value, int precision) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);  // shortest
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int count = static_cast<int>(digits.size());
  // For 123.5 the digits are "1235" and the exponent is 2, so scale is 3 and the point goes after
  // the third digit.
  const int scale = exponent + 1;  // digits before the decimal point
  // The lower limit keeps 0.00012 plain: its scale is -3, so three zeros precede "12". 0.00001 has
  // scale -4 and becomes "1E-05". For a double, 1e15 has scale 16, above 15, and becomes "1E+15".
  if (scale > std::max(count, precision) || scale < -3) {
    out += digits[0];
    if (count > 1) out.append(".").append(digits, 1);
    const std::string expDigits = std::to_string(std::abs(exponent));
    out.append(exponent < 0 ? "E-" : "E+").append(expDigits.size() < 2 ? "0" : "").append(expDigits);
  } else if (scale <= 0) {
    out.append("0.").append(static_cast<std::size_t>(-scale), '0').append(digits);
  } else if (scale >= count) {
    out.append(digits).append(static_cast<std::size_t>(scale - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(scale)).append(".").append(digits, static_cast<std::size_t>(scale));
  }
  return out;
}

}  // namespace

std::string D::NumberText(double value) { return NetNumberText(value, 15); }
std::string D::NumberText(float value) { return NetNumberText(value, 7); }

void D::WriteLog(LogType type, const std::string& text) {
  auto& engine = Engine::Current();
  if (engine.App().IsPlatformMobile()) {
    DebugManager::Log(text);
  } else {
    engine.GetLog().Write(type, text);
  }
}

void D::WriteError(const std::string& text) {
  auto& engine = Engine::Current();
  // LogError does not stop outside debug builds as Log does, so the switch is tested here to keep
  // release errors off the console.
  if (AOTConst::debugMode && engine.App().IsPlatformMobile()) DebugManager::Log(text);
  engine.GetLog().Error(text);
}
