// UTF-8 text read as the class library reads its strings: one code point at a time, and its white space.
#pragma once
#include <cstddef>
#include <string_view>

namespace platform::engine {

// The code point that starts at `at`, moving `at` past it. A byte that starts no whole, shortest sequence
// of a scalar value (a stray continuation, a cut or over-long sequence, a surrogate, past U+10FFFF) gives
// U+FFFD and moves one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at);

// Char.IsWhiteSpace: the Unicode space, line and paragraph separators, and the controls U+0009 to U+000D
// and U+0085.
bool IsWhiteSpace(char32_t c);

// `text` without white space at either end, as String.Trim gives it; the bytes between stay as they are
// (a broken sequence is not white space). A view into `text`.
std::string_view TrimWhiteSpace(std::string_view text);

}  // namespace platform::engine
