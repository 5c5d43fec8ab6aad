// Allocation-free writing of numbers and format texts into a string builder: digits go straight into
// the builder's storage and values keep their own kind (no conversion to general objects).
//
//   TypeCode, FormatValue   a value handed to ConcatFormat / StrExt::Format, with its kind
//   Concat                  32-bit signed and unsigned integers (width, fill, base) and floats (places)
//   ConcatFormat            a format text with up to four values
//   Empty, GarbageFreeClear, GetGarbageFreeString
//
// Format grammar: "{n}" or "{n:options}" with the selector n in 0..3; options are a run of "0" for the
// minimum width, then "X" (base 16, an optional digit replaces the width) or "." with a run of "0" for
// the decimal places; whatever follows up to "}" is skipped. "{{" writes "{"; a lone "}" is plain text.
// The fill is always "0". Ints, unsigned ints, floats and texts are written; other kinds write nothing.
//
// Errors: ArgumentOutOfRangeError past the builder's maximum capacity (what was appended before stays);
// IndexOutOfRangeError for a format text ending inside a placeholder or a digit past base 16;
// NullReferenceError for an absent format text or text value. Nothing is logged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/engine/StringBuilder.h"

// The kind a value reports, as the class library's convertible values do.
enum class TypeCode : uint8_t {
  Empty,
  Object,
  Boolean,
  Char,
  SByte,
  Byte,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Single,
  Double,
  Decimal,
  DateTime,
  String,
};

// A value of any kind in 16 bytes, never boxed; only the kinds the formatter writes keep their payload.
// A text is a view that must outlive the call it is passed to; a null `const char*` is an absent text.
// Texts of 4 GiB or more are refused when written.
class FormatValue {
 public:
  template <typename T>
  requires std::is_arithmetic_v<T>
  constexpr FormatValue(T value) noexcept : code_(CodeOf<T>()) {  // NOLINT: implicit by design
    if constexpr (std::is_same_v<T, float>) {
      single_ = value;
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 4 && !IsCharacter<T>()) {
      if constexpr (std::is_signed_v<T>) {
        int32_ = value;
      } else {
        uint32_ = value;
      }
    }
  }
  constexpr FormatValue(std::string_view text) noexcept
      : textSize_(text.size() < kTooLong ? static_cast<uint32_t>(text.size()) : kTooLong),
        code_(TypeCode::String),
        text_(text.data() ? text.data() : "") {}
  FormatValue(const std::string& text) noexcept : FormatValue(std::string_view(text)) {}
  constexpr FormatValue(const char* text) noexcept
      : FormatValue(text ? FormatValue(std::string_view(text)) : FormatValue(nullptr)) {}
  constexpr FormatValue(std::nullptr_t) noexcept : code_(TypeCode::String) {}
  // A value of a kind without a C++ counterpart here (decimal, date and time, object); it writes nothing.
  static constexpr FormatValue OfKind(TypeCode code) noexcept { return FormatValue(code); }

  [[nodiscard]] constexpr TypeCode GetTypeCode() const noexcept { return code_; }
  [[nodiscard]] constexpr int32_t Int32() const noexcept { return int32_; }
  [[nodiscard]] constexpr uint32_t UInt32() const noexcept { return uint32_; }
  [[nodiscard]] constexpr float Single() const noexcept { return single_; }
  // True for an absent (null) text.
  [[nodiscard]] constexpr bool IsAbsent() const noexcept { return code_ == TypeCode::String && text_ == nullptr; }
  // False for a text of 4 GiB or more, whose view is not kept.
  [[nodiscard]] constexpr bool HasWholeText() const noexcept { return textSize_ != kTooLong; }
  [[nodiscard]] constexpr std::string_view Text() const noexcept { return {text_ ? text_ : "", textSize_}; }

 private:
  static constexpr uint32_t kTooLong = UINT32_MAX;

  constexpr explicit FormatValue(TypeCode code) noexcept : code_(code) {}

  template <typename T>
  static constexpr bool IsCharacter() {
    return std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
           std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
  }
  template <typename T>
  static constexpr TypeCode CodeOf() {
    if constexpr (std::is_same_v<T, bool>)
      return TypeCode::Boolean;
    else if constexpr (IsCharacter<T>())
      return TypeCode::Char;
    else if constexpr (std::is_floating_point_v<T>)
      return std::is_same_v<T, float> ? TypeCode::Single : TypeCode::Double;
    else if constexpr (sizeof(T) == 1)
      return std::is_signed_v<T> ? TypeCode::SByte : TypeCode::Byte;
    else if constexpr (sizeof(T) == 2)
      return std::is_signed_v<T> ? TypeCode::Int16 : TypeCode::UInt16;
    else if constexpr (sizeof(T) == 4)
      return std::is_signed_v<T> ? TypeCode::Int32 : TypeCode::UInt32;
    else
      return std::is_signed_v<T> ? TypeCode::Int64 : TypeCode::UInt64;
  }

  union {
    int32_t int32_ = 0;
    uint32_t uint32_;
    float single_;
    uint32_t textSize_;
  };
  TypeCode code_;
  const char* text_ = nullptr;
};

static_assert(sizeof(FormatValue) == 16, "a FormatValue stays as small as a text view");

class StringBuilderExtensions {
 public:
  using StringBuilder = platform::engine::StringBuilder;

  // Unsigned integer right-aligned in at least `pad_amount` units filled with `pad_char`; bases 2..16
  // use the digits 0-9A-F. A base above 16 throws IndexOutOfRangeError at the first digit of 16 or
  // more (the fill stays appended); a base below 2 throws ArgumentOutOfRangeError.
  static StringBuilder& Concat(StringBuilder& string_builder, uint32_t uint_val, uint32_t pad_amount = 0,
                               char16_t pad_char = ms_default_pad_char, uint32_t base_val = 10);

  // Signed integer: a "-" before the field (not counted in the width), then the magnitude as above.
  static StringBuilder& Concat(StringBuilder& string_builder, int32_t int_val, uint32_t pad_amount = 0,
                               char16_t pad_char = ms_default_pad_char, uint32_t base_val = 10);

  // Float with `decimal_places` (0..9) places, in single precision; the width applies to the integer
  // part. 0 places round half away from zero; otherwise the fraction rounds half up on the magnitude and
  // a fraction that rounds to a whole unit carries into the integer part (1.999999 -> 2.00000).
  // Throws ArgumentOutOfRangeError for more than 9 places, and for infinities, NaN and values whose
  // integer part does not fit a 32-bit signed integer.
  static StringBuilder& Concat(StringBuilder& string_builder, float float_val,
                               uint32_t decimal_places = ms_default_decimal_places, uint32_t pad_amount = 0,
                               char16_t pad_char = ms_default_pad_char);

  // Appends `format_string` with its placeholders replaced; missing values are the int 0. Positions
  // are read on the UTF-8 bytes, which selects the same placeholders as reading UTF-16 units would.
  static StringBuilder& ConcatFormat(StringBuilder& string_builder, std::string_view format_string,
                                     const FormatValue& arg1, const FormatValue& arg2 = 0, const FormatValue& arg3 = 0,
                                     const FormatValue& arg4 = 0);
  // As above; a null format text throws NullReferenceError.
  static StringBuilder& ConcatFormat(StringBuilder& string_builder, const char* format_string, const FormatValue& arg1,
                                     const FormatValue& arg2 = 0, const FormatValue& arg3 = 0,
                                     const FormatValue& arg4 = 0);

  // Removes the whole text; the capacity stays.
  static void Empty(StringBuilder& string_builder) { string_builder.SetLength(0); }
  // Empties the builder and overwrites its storage with blanks up to its capacity.
  static void GarbageFreeClear(StringBuilder& string_builder);
  // The builder's text without a copy; valid until the builder next changes.
  [[nodiscard]] static std::u16string_view GetGarbageFreeString(const StringBuilder& string_builder) noexcept;

 private:
  static constexpr char16_t ms_digits[16] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
                                             u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};
  static constexpr uint32_t ms_default_decimal_places = 5;
  static constexpr char16_t ms_default_pad_char = u'0';

  static void AppendUnsigned(StringBuilder& string_builder, uint32_t uint_val, uint32_t pad_amount, char16_t pad_char,
                             uint32_t base_val);
  static void AppendInBase(StringBuilder& string_builder, uint32_t uint_val, uint32_t pad_amount, char16_t pad_char,
                           uint32_t base_val);
  static void AppendSigned(StringBuilder& string_builder, int32_t int_val, uint32_t pad_amount, char16_t pad_char,
                           uint32_t base_val);
  static void WriteValue(StringBuilder& string_builder, const FormatValue& value, uint32_t pad_amount,
                         uint32_t base_val, uint32_t decimal_places);
};
