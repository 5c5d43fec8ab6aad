// The class library's mutable text: UTF-16 code units with a length, a capacity and a maximum capacity.
// Texts go in and come out as UTF-8; lengths and positions count UTF-16 code units.
//
//   Construction   StringBuilder(), StringBuilder(capacity), StringBuilder(capacity, maxCapacity)
//   Facts          Length, Capacity, MaxCapacity, CharAt, View, Chars
//   Changes        Append (UTF-8 text, UTF-16 run, one unit, a repeated unit), AppendUntil, SetLength, Clear
//   Result         ToString (UTF-8)
//
// Not thread-safe; one owner at a time.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::engine {

class StringBuilder {
 public:
  static constexpr int32_t DefaultCapacity = 16;
  static constexpr int32_t DefaultMaxCapacity = INT32_MAX;

  // Empty, with the default capacity and no practical limit.
  StringBuilder();
  // Empty, with room for `capacity` units (0 takes the default). Throws ArgumentOutOfRangeError for a
  // negative capacity.
  explicit StringBuilder(int32_t capacity);
  // Empty, never longer than `maxCapacity` units. Throws ArgumentOutOfRangeError when maxCapacity < 1,
  // capacity < 0 or capacity > maxCapacity.
  StringBuilder(int32_t capacity, int32_t maxCapacity);

  // A moved-from builder is empty with capacity 0 and keeps its MaxCapacity.
  StringBuilder(StringBuilder&& other) noexcept;
  StringBuilder& operator=(StringBuilder&& other) noexcept;

  [[nodiscard]] int32_t Length() const noexcept { return length_; }
  [[nodiscard]] int32_t Capacity() const noexcept { return capacity_; }
  [[nodiscard]] int32_t MaxCapacity() const noexcept { return maxCapacity_; }

  // Shortens the text, or lengthens it with U+0000 units; the capacity never shrinks. Throws
  // ArgumentOutOfRangeError for a negative length or one beyond MaxCapacity.
  void SetLength(int32_t length) {
    if (length >= 0 && length <= length_) {
      length_ = length;
    } else {
      Lengthen(length);
    }
  }
  // Same as SetLength(0).
  StringBuilder& Clear() noexcept;

  // Every Append that would pass MaxCapacity throws ArgumentOutOfRangeError. A single unit or a repeated
  // unit is then refused whole; a run stores the units that still fitted before it throws.

  // Appends UTF-8 text; an invalid byte becomes U+FFFD. A character that needs two units is never split.
  StringBuilder& Append(std::string_view utf8);
  StringBuilder& Append(std::u16string_view run);
  // Appends the UTF-8 text before its first `stop` byte (an ASCII character), or all of it, as Append
  // does; returns the number of bytes taken.
  size_t AppendUntil(std::string_view utf8, char stop);
  StringBuilder& Append(char16_t unit) {
    if (length_ < capacity_) {
      data_[length_++] = unit;
      return *this;
    }
    return AppendGrowing(unit, 1);
  }
  // Appends `unit` `repeatCount` times; throws ArgumentOutOfRangeError for a negative count.
  StringBuilder& Append(char16_t unit, int32_t repeatCount) {
    if (repeatCount >= 0 && repeatCount <= capacity_ - length_) {
      char16_t* out = data_.get() + length_;
      if (static_cast<uint32_t>(repeatCount) - 1 < static_cast<uint32_t>(kSlack)) {
        // Short runs, the common case: one whole block, whose excess lands in the spare units or slack.
        const uint64_t four = unit * uint64_t{0x0001000100010001};
        static_assert(kSlack == 16);
        std::memcpy(out, &four, sizeof four);
        std::memcpy(out + 4, &four, sizeof four);
        std::memcpy(out + 8, &four, sizeof four);
        std::memcpy(out + 12, &four, sizeof four);
      } else {
        for (char16_t* end = out + repeatCount; out != end; ++out) *out = unit;
      }
      length_ += repeatCount;
      return *this;
    }
    return AppendGrowing(unit, repeatCount);
  }

  // The unit at `index`; throws IndexOutOfRangeError outside [0, Length).
  [[nodiscard]] char16_t CharAt(int32_t index) const;
  // The text in place, without a copy; valid until the next change of the builder.
  [[nodiscard]] std::u16string_view View() const noexcept { return {data_.get(), static_cast<size_t>(length_)}; }
  // The text's units, writable in place; valid until the next change of the length.
  [[nodiscard]] std::span<char16_t> Chars() noexcept { return {data_.get(), static_cast<size_t>(length_)}; }

  // The text as UTF-8; a lone surrogate becomes U+FFFD. The returned string is the only allocation.
  [[nodiscard]] std::string ToString() const;

  // The storage has this many units past the capacity, so that whole blocks may be read or written at
  // any position up to the capacity; what lands past the length is not kept.
  static constexpr int32_t kSlack = 16;
  // For writers that fill the room in place: the storage, writable up to Capacity() + kSlack units.
  [[nodiscard]] char16_t* Storage() noexcept { return data_.get(); }
  // Takes the units written in place up to `length`, which must lie in [0, Capacity()].
  void SetLengthInPlace(int32_t length) noexcept { length_ = length; }

 private:
  void Lengthen(int32_t length);
  StringBuilder& AppendGrowing(char16_t unit, int32_t repeatCount);
  size_t AppendRestUntil(std::string_view utf8, size_t from, char stop);
  // Makes room for at least `required` units (clamped to MaxCapacity); the caller checks the limit.
  void Grow(int64_t required);
  [[noreturn]] static void ThrowPastMaxCapacity(const char* paramName);
  static std::unique_ptr<char16_t[]> Allocate(int32_t capacity);

  std::unique_ptr<char16_t[]> data_;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  int32_t maxCapacity_ = DefaultMaxCapacity;
};

}  // namespace platform::engine
