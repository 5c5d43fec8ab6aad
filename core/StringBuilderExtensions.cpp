// Numbers are written by appending the whole field of fill units first and then overwriting its tail
// with digits from the end, so no intermediate text is ever made.
#include "core/StringBuilderExtensions.h"

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/engine/Errors.h"
#include "platform/engine/StringBuilderAscii.h"

using platform::engine::ArgumentOutOfRangeError;
using platform::engine::IndexOutOfRangeError;
using platform::engine::NullReferenceError;
using platform::engine::StringBuilder;

namespace {

constexpr uint32_t kPowersOfTen[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Appends max(pad_amount, digit count) fill units and returns where the digits end.
inline char16_t* AppendField(StringBuilder& sb, uint32_t digitCount, uint32_t pad_amount, char16_t pad_char) {
  const uint32_t field = pad_amount > digitCount ? pad_amount : digitCount;
  if (field > static_cast<uint32_t>(INT32_MAX)) {
    throw ArgumentOutOfRangeError("The width is too large.", "repeatCount");
  }
  sb.Append(pad_char, static_cast<int32_t>(field));
  auto chars = sb.Chars();
  return chars.data() + chars.size();
}

inline uint32_t DecimalDigitCount(uint32_t v) {
  // bit_width * log10(2), corrected by one comparison.
  const uint32_t t = (static_cast<uint32_t>(std::bit_width(v | 1u)) * 1233u) >> 12;
  return t + 1 - ((v | 1u) < kPowersOfTen[t] ? 1u : 0u);
}

// "00" to "99" as pairs of units, so that decimals take one division per two digits.
constexpr std::array<char16_t, 200> kDigitPairs = [] {
  std::array<char16_t, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[2 * k] = static_cast<char16_t>(u'0' + k / 10);
    pairs[2 * k + 1] = static_cast<char16_t>(u'0' + k % 10);
  }
  return pairs;
}();

// Writes the decimal digits of v so that they end at `end`.
inline void WriteDecimal(char16_t* end, uint32_t v) {
  while (v >= 100) {
    const uint32_t pair = v % 100;
    v /= 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * pair], 2 * sizeof(char16_t));
  }
  if (v >= 10) {
    std::memcpy(end - 2, &kDigitPairs[2 * v], 2 * sizeof(char16_t));
  } else {
    end[-1] = static_cast<char16_t>(u'0' + v);
  }
}


// A float written with `places` places: sign, integer part and scaled fraction. False for infinities,
// NaN and integer parts that do not fit a 32-bit signed integer (the range tests also refuse NaN).
struct FloatParts {
  bool negative;
  uint32_t magnitude;
  uint32_t fraction;
};

inline bool SplitFloat(float float_val, uint32_t places, FloatParts& parts) {
  constexpr float kLow = -2147483648.0f;
  constexpr float kHigh = 2147483648.0f;
  if (places == 0) {
    // Half away from zero; the sign is the rounded integer's.
    const float rounded = float_val >= 0.0f ? float_val + 0.5f : float_val - 0.5f;
    if (!(rounded >= kLow && rounded < kHigh)) return false;
    const auto value = static_cast<int32_t>(rounded);
    parts = {value < 0, value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value), 0};
    return true;
  }
  if (!(float_val >= kLow && float_val < kHigh)) return false;
  const int32_t whole = static_cast<int32_t>(float_val);
  float fraction = std::fabs(float_val - static_cast<float>(whole));
  for (uint32_t k = 0; k < places; ++k) fraction *= 10.0f;
  uint32_t scaled = static_cast<uint32_t>(fraction + 0.5f);
  uint32_t magnitude = whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole);
  // A fraction that rounds to a whole unit belongs to the integer part: 1.999999 is 2.00000.
  if (scaled >= kPowersOfTen[places]) {
    scaled -= kPowersOfTen[places];
    ++magnitude;
  }
  parts = {float_val < 0.0f, magnitude, scaled};
  return true;
}

// The one-pass writer below keeps its position in a register and gives up (nullptr) wherever the
// general path would grow the builder, throw or decode; it writes only past the builder's length, so
// giving up leaves nothing behind.

// An unsigned field of at least `width` units filled with '0', in base 10 or 16, at out (before end).
inline char16_t* PutUnsigned(char16_t* out, const char16_t* end, uint32_t v, uint32_t width, bool hex) {
  const uint32_t digits =
      hex ? static_cast<uint32_t>(std::bit_width(v | 1u) + 3) / 4 : DecimalDigitCount(v);
  const uint32_t field = width > digits ? width : digits;
  if (field > static_cast<size_t>(end - out)) return nullptr;
  // Eight hex digits carry their own leading zeros.
  if (hex ? field > 8 : width > digits) {
    if (field <= static_cast<uint32_t>(StringBuilder::kSlack)) {
      // One whole block; its excess lands in the room or the slack.
      constexpr uint64_t kFour = uint64_t{0x0030003000300030};
      std::memcpy(out, &kFour, sizeof kFour);
      std::memcpy(out + 4, &kFour, sizeof kFour);
      std::memcpy(out + 8, &kFour, sizeof kFour);
      std::memcpy(out + 12, &kFour, sizeof kFour);
    } else {
      for (char16_t* f = out + field - digits; f-- != out;) *f = u'0';
    }
  }
  char16_t* const stop = out + field;
  if (hex) {
    // All eight digits at once, the first in the lowest byte; then the last `field` of them go out as
    // one block (the excess lands in the room or the slack).
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFu;
    x = (x | x << 8) & 0x00FF00FF00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;
    x = __builtin_bswap64(x);
    x += 0x3030303030303030u + (((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u) * 7;
    char16_t* const at = field >= 8 ? stop - 8 : out;
    if (field < 8) x >>= 8 * (8 - field);
#if defined(__SSE2__)
    const __m128i units = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), units);
#else
    for (int k = 0; k < 8; ++k) at[k] = static_cast<char16_t>((x >> (8 * k)) & 0xFF);
#endif
  } else {
    WriteDecimal(stop, v);
  }
  return stop;
}

inline char16_t* PutSign(char16_t* out, const char16_t* end, bool negative) {
  if (!negative) return out;
  if (out == end) return nullptr;
  *out = u'-';
  return out + 1;
}

inline char16_t* PutValue(char16_t* out, const char16_t* end, const FormatValue& value, uint32_t width, bool hex,
                          uint32_t places) {
  switch (value.GetTypeCode()) {
    case TypeCode::Int32: {
      const int32_t v = value.Int32();
      out = PutSign(out, end, v < 0);
      if (out == nullptr) return nullptr;
      return PutUnsigned(out, end, v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v), width, hex);
    }
    case TypeCode::UInt32:
      return PutUnsigned(out, end, value.UInt32(), width, hex);
    case TypeCode::Single: {
      FloatParts parts;
      if (places > 9 || !SplitFloat(value.Single(), places, parts)) return nullptr;
      out = PutSign(out, end, parts.negative);
      if (out == nullptr) return nullptr;
      out = PutUnsigned(out, end, parts.magnitude, width, false);
      if (out == nullptr || places == 0) return out;
      if (out == end) return nullptr;
      *out++ = u'.';
      return PutUnsigned(out, end, parts.fraction, places, false);
    }
    case TypeCode::String: {
      if (value.IsAbsent() || !value.HasWholeText()) return nullptr;
      const std::string_view text = value.Text();
      if (text.size() > static_cast<size_t>(end - out)) return nullptr;
      const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
      if (platform::engine::WidenAsciiPrefix<false>(bytes, text.size(), out, 0) != text.size()) return nullptr;
      return out + text.size();
    }
    default:
      return out;
  }
}

// Writes what it can of format[0, size) in one pass and returns where it stopped; the builder's length
// then covers what was written. Stops at the first item it cannot finish here.
size_t ConcatFormatInPlace(StringBuilder& sb, const char* text, size_t size, const FormatValue* const* args) {
  char16_t* const base = sb.Storage();
  char16_t* out = base + sb.Length();
  const char16_t* const end = base + sb.Capacity();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < size) {
    if (text[i] != '{') {
      const size_t room = static_cast<size_t>(end - out);
      const size_t n = platform::engine::WidenAsciiPrefix<true>(bytes + i, size - i < room ? size - i : room, out,
                                                               static_cast<unsigned char>('{'));
      out += n;
      i += n;
      if (i == size || text[i] != '{') break;  // done, or other text, or no room
    }
    if (size - i < 3) break;
    const char selector = text[i + 1];
    if (selector == '{') {
      if (out == end) break;
      *out++ = u'{';
      i += 2;
      continue;
    }
    uint32_t width = 0;
    bool hex = false;
    uint32_t places = 5;
    size_t close = i + 2;
    if (text[close] == ':') {
      size_t p = i + 3;
      while (p < size && text[p] == '0') ++p;
      if (p >= size) break;
      width = static_cast<uint32_t>(p - (i + 3));
      if (text[p] == 'X') {
        hex = true;
        if (p + 1 >= size) break;
        const char digit = text[p + 1];
        if (digit >= '0' && digit <= '9') {
          width = static_cast<uint32_t>(digit - '0');
          p += 2;
        } else {
          p += 1;
        }
      } else if (text[p] == '.') {
        size_t q = p + 1;
        while (q < size && text[q] == '0') ++q;
        places = static_cast<uint32_t>(q - (p + 1));
        p = q;
      }
      close = p;
    }
    while (close < size && text[close] != '}') ++close;
    if (close >= size) break;
    if (selector >= '0' && selector <= '3') {
      char16_t* const next = PutValue(out, end, *args[selector - '0'], width, hex, places);
      if (next == nullptr) break;
      out = next;
    }
    i = close + 1;
  }
  sb.SetLengthInPlace(static_cast<int32_t>(out - base));
  return i;
}

}  // namespace

// Shared by every integer path; bases 10 and 16 stay small enough to inline into each placeholder.
inline void StringBuilderExtensions::AppendUnsigned(StringBuilder& string_builder, uint32_t uint_val,
                                                    uint32_t pad_amount, char16_t pad_char, uint32_t base_val) {
  // Constant divisors let the compiler turn the divisions into multiplications.
  if (base_val == 10) {
    WriteDecimal(AppendField(string_builder, DecimalDigitCount(uint_val), pad_amount, pad_char), uint_val);
    return;
  }
  if (base_val == 16) {
    const auto n = static_cast<uint32_t>(std::bit_width(uint_val | 1u) + 3) / 4;
    char16_t* out = AppendField(string_builder, n, pad_amount, pad_char);
    do {
      *--out = ms_digits[uint_val & 0xF];
      uint_val >>= 4;
    } while (uint_val != 0);
    return;
  }
  AppendInBase(string_builder, uint_val, pad_amount, pad_char, base_val);
}

void StringBuilderExtensions::AppendInBase(StringBuilder& string_builder, uint32_t uint_val, uint32_t pad_amount,
                                           char16_t pad_char, uint32_t base_val) {
  if (base_val < 2) throw ArgumentOutOfRangeError("The base must be at least 2.", "base_val");
  uint32_t n = 1;
  for (uint32_t v = uint_val; v >= base_val; v /= base_val) ++n;
  char16_t* out = AppendField(string_builder, n, pad_amount, pad_char);
  do {
    const uint32_t digit = uint_val % base_val;
    if (digit >= 16) throw IndexOutOfRangeError();
    *--out = ms_digits[digit];
    uint_val /= base_val;
  } while (uint_val != 0);
}

inline void StringBuilderExtensions::AppendSigned(StringBuilder& string_builder, int32_t int_val, uint32_t pad_amount,
                                                  char16_t pad_char, uint32_t base_val) {
  if (int_val < 0) {
    if (base_val < 2) throw ArgumentOutOfRangeError("The base must be at least 2.", "base_val");
    string_builder.Append(u'-');
    // Unsigned negation gives 2147483648 for the smallest value.
    AppendUnsigned(string_builder, 0u - static_cast<uint32_t>(int_val), pad_amount, pad_char, base_val);
  } else {
    AppendUnsigned(string_builder, static_cast<uint32_t>(int_val), pad_amount, pad_char, base_val);
  }
}

StringBuilder& StringBuilderExtensions::Concat(StringBuilder& string_builder, uint32_t uint_val, uint32_t pad_amount,
                                               char16_t pad_char, uint32_t base_val) {
  AppendUnsigned(string_builder, uint_val, pad_amount, pad_char, base_val);
  return string_builder;
}

StringBuilder& StringBuilderExtensions::Concat(StringBuilder& string_builder, int32_t int_val, uint32_t pad_amount,
                                               char16_t pad_char, uint32_t base_val) {
  AppendSigned(string_builder, int_val, pad_amount, pad_char, base_val);
  return string_builder;
}

StringBuilder& StringBuilderExtensions::Concat(StringBuilder& string_builder, float float_val, uint32_t decimal_places,
                                               uint32_t pad_amount, char16_t pad_char) {
  if (decimal_places > 9) {
    throw ArgumentOutOfRangeError("At most 9 decimal places fit a 32-bit fraction.", "decimal_places");
  }
  FloatParts parts;
  if (!SplitFloat(float_val, decimal_places, parts)) {
    throw ArgumentOutOfRangeError("The value does not fit a 32-bit integer.", "float_val");
  }
  if (parts.negative) string_builder.Append(u'-');
  AppendUnsigned(string_builder, parts.magnitude, pad_amount, pad_char, 10u);
  if (decimal_places == 0) return string_builder;
  string_builder.Append(u'.');
  AppendUnsigned(string_builder, parts.fraction, decimal_places, u'0', 10u);
  return string_builder;
}

inline void StringBuilderExtensions::WriteValue(StringBuilder& string_builder, const FormatValue& value,
                                                uint32_t pad_amount, uint32_t base_val, uint32_t decimal_places) {
  switch (value.GetTypeCode()) {
    case TypeCode::Int32:
      AppendSigned(string_builder, value.Int32(), pad_amount, u'0', base_val);
      break;
    case TypeCode::UInt32:
      AppendUnsigned(string_builder, value.UInt32(), pad_amount, u'0', base_val);
      break;
    case TypeCode::Single:
      Concat(string_builder, value.Single(), decimal_places, pad_amount, u'0');
      break;
    case TypeCode::String:
      if (value.IsAbsent()) throw NullReferenceError();
      if (!value.HasWholeText()) throw ArgumentOutOfRangeError("The text is too long.", "value");
      string_builder.Append(value.Text());
      break;
    default:
      break;
  }
}

StringBuilder& StringBuilderExtensions::ConcatFormat(StringBuilder& string_builder, std::string_view format_string,
                                                     const FormatValue& arg1, const FormatValue& arg2,
                                                     const FormatValue& arg3, const FormatValue& arg4) {
  const char* text = format_string.data();
  const size_t size = format_string.size();
  const FormatValue* const args[4] = {&arg1, &arg2, &arg3, &arg4};
  // The common case is done in place in one pass; the rest, from the item it stopped at, goes the
  // general way, which gives the same text, the same partial text and the same errors.
  size_t i = ConcatFormatInPlace(string_builder, text, size, args);
  if (i == size) return string_builder;
  // Reading past the end is the caller's malformed placeholder; it must not touch memory beyond.
  auto at = [&](size_t pos) -> char {
    if (pos >= size) throw IndexOutOfRangeError();
    return text[pos];
  };

  while (i < size) {
    // The literal run up to the next placeholder, found and widened in one pass.
    if (text[i] != '{') {
      i += string_builder.AppendUntil(std::string_view(text + i, size - i), '{');
      if (i == size) break;
    }
    const char selector = at(i + 1);
    if (selector == '{') {
      string_builder.Append(u'{');
      i += 2;
      continue;
    }

    uint32_t width = 0;
    uint32_t base = 10;
    uint32_t places = ms_default_decimal_places;
    size_t search = i + 2;
    if (at(i + 2) == ':') {
      size_t p = i + 3;
      while (at(p) == '0') ++p;
      width = static_cast<uint32_t>(p - (i + 3));
      if (text[p] == 'X') {
        base = 16;
        const char digit = at(p + 1);
        if (digit >= '0' && digit <= '9') {
          width = static_cast<uint32_t>(digit - '0');
          search = p + 2;
        } else {
          search = p + 1;
        }
      } else if (text[p] == '.') {
        size_t q = p + 1;
        while (at(q) == '0') ++q;
        places = static_cast<uint32_t>(q - (p + 1));
        search = q;
      } else {
        search = p;
      }
    }
    size_t close = search;
    while (at(close) != '}') ++close;

    if (selector >= '0' && selector <= '3') {
      WriteValue(string_builder, *args[selector - '0'], width, base, places);
    }
    i = close + 1;
  }
  return string_builder;
}

StringBuilder& StringBuilderExtensions::ConcatFormat(StringBuilder& string_builder, const char* format_string,
                                                     const FormatValue& arg1, const FormatValue& arg2,
                                                     const FormatValue& arg3, const FormatValue& arg4) {
  if (format_string == nullptr) throw NullReferenceError();
  return ConcatFormat(string_builder, std::string_view(format_string), arg1, arg2, arg3, arg4);
}

void StringBuilderExtensions::GarbageFreeClear(StringBuilder& string_builder) {
  string_builder.SetLength(0);
  string_builder.Append(u' ', string_builder.Capacity());
  string_builder.SetLength(0);
}

std::u16string_view StringBuilderExtensions::GetGarbageFreeString(const StringBuilder& string_builder) noexcept {
  return string_builder.View();
}
