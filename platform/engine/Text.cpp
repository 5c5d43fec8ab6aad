/*
 * Decodes UTF-8 strictly, one code point per step, and trims white space on top of that decoder.
 * Each decoding step moves forward at least one byte, so a loop over broken text still ends.
 */
#include "platform/engine/Text.h"

namespace platform::engine {

// `at` must be below text.size(): the lead byte is read without a check.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 1) {
    ++at;
    return lead;
  }
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // Keeps the lead's payload bits: for 0xE2, length 3, the mask is 0x0F and leaves 0x2.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // 0xC0 0x80 decodes to 0, below the 0x80 that two bytes must reach, and so is refused.
  if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += length;
  return c;
}

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t first = text.size(), last = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (!IsWhiteSpace(NextCodePoint(text, at))) {
      // text.size() means "nothing found yet"; no start can equal it.
      if (first == text.size()) first = start;
      last = at;
    }
  }
  return first < last ? text.substr(first, last - first) : std::string_view();
}

}  // namespace platform::engine
