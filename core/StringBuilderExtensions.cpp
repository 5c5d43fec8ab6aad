// Numbers are written by appending the whole field of fill units first and then overwriting its tail
// with digits from the end, so no intermediate text is ever made.
#include "core/StringBuilderExtensions.h"

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/engine/Errors.h"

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
  // The range test also refuses NaN; the integer part must fit a 32-bit signed integer.
  constexpr float kLow = -2147483648.0f;
  constexpr float kHigh = 2147483648.0f;
  if (decimal_places == 0) {
    const float rounded = float_val >= 0.0f ? float_val + 0.5f : float_val - 0.5f;
    if (!(rounded >= kLow && rounded < kHigh)) {
      throw ArgumentOutOfRangeError("The value does not fit a 32-bit integer.", "float_val");
    }
    AppendSigned(string_builder, static_cast<int32_t>(rounded), pad_amount, pad_char, 10u);
    return string_builder;
  }
  if (!(float_val >= kLow && float_val < kHigh)) {
    throw ArgumentOutOfRangeError("The value does not fit a 32-bit integer.", "float_val");
  }
  const int32_t whole = static_cast<int32_t>(float_val);
  float fraction = std::fabs(float_val - static_cast<float>(whole));
  for (uint32_t k = 0; k < decimal_places; ++k) fraction *= 10.0f;
  uint32_t scaled = static_cast<uint32_t>(fraction + 0.5f);
  uint32_t magnitude = whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole);
  // A fraction that rounds to a whole unit belongs to the integer part: 1.999999 is 2.00000.
  if (scaled >= kPowersOfTen[decimal_places]) {
    scaled -= kPowersOfTen[decimal_places];
    ++magnitude;
  }
  if (float_val < 0.0f) string_builder.Append(u'-');
  AppendUnsigned(string_builder, magnitude, pad_amount, pad_char, 10u);
  string_builder.Append(u'.');
  AppendUnsigned(string_builder, scaled, decimal_places, u'0', 10u);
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
  // Reading past the end is the caller's malformed placeholder; it must not touch memory beyond.
  auto at = [&](size_t pos) -> char {
    if (pos >= size) throw IndexOutOfRangeError();
    return text[pos];
  };

  size_t i = 0;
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
      const FormatValue* const args[4] = {&arg1, &arg2, &arg3, &arg4};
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
