// Numbers written as the class library writes them (invariant culture).
#pragma once
#include <string>

namespace platform::engine {

// The fixed-point format "F<decimals>" (also "f"): the exact value correctly rounded at the last place,
// an exact half going to the even digit; a minus sign for any negative value, also one that rounds to
// zero; "NaN", "Infinity", "-Infinity". `decimals` is clamped to 0..99.
std::string FormatFixed(double value, int decimals);

}  // namespace platform::engine
