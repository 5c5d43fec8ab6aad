// The class library's mutable text, stored as UTF-16 code units in one contiguous block.
#include "platform/engine/StringBuilder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/engine/Errors.h"
#include "platform/engine/StringBuilderAscii.h"

namespace platform::engine {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One decoded character of UTF-8: its UTF-16 units and how many bytes it used. Invalid input yields
// U+FFFD for the longest prefix that could have started a valid sequence.
struct Decoded {
  char16_t units[2];
  int count;
  int bytes;
};

Decoded DecodeOne(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  int need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates are not characters
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return {{kReplacement, 0}, 1, 1};
  }
  for (int k = 1; k <= need; ++k) {
    if (p + k >= end) return {{kReplacement, 0}, 1, k};
    const unsigned char b = p[k];
    if (k == 1 ? (b < lo || b > hi) : !IsContinuation(b)) return {{kReplacement, 0}, 1, k};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < 0x10000) return {{static_cast<char16_t>(cp), 0}, 1, need + 1};
  cp -= 0x10000;
  return {{static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))}, 2, need + 1};
}

// Length of the ASCII prefix of in[0, n); in[] must be builder storage (block reads may pass n).
size_t AsciiPrefix(const char16_t* in, size_t n) {
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (size_t k = 0; k < n; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    // Two mask bits a unit; set where the unit is outside ASCII.
    auto outside = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero))) & 0xFFFFu;
    if (n - k < 8) outside &= (1u << (2 * (n - k))) - 1;
    if (outside != 0) return k + static_cast<size_t>(__builtin_ctz(outside)) / 2;
  }
  return n;
#else
  size_t k = 0;
  while (k < n && in[k] < 0x80) ++k;
  return k;
#endif
}

#if defined(__SSE2__)
// 16 units of all ones then 16 of zeros: the 16 units from kTailMask + 16 - r keep the first r.
alignas(16) constexpr uint16_t kTailMask[32] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
#endif

// Narrows the 16 ASCII units at in into the 16 bytes at out.
inline void NarrowBlock(const char16_t* in, char* out) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
#else
  for (size_t k = 0; k < 16; ++k) out[k] = static_cast<char>(in[k]);
#endif
}

// Narrows in[0, n), all ASCII, into out[0, n).
void NarrowAscii(const char16_t* in, size_t n, char* out) {
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= n; k += 16) NarrowBlock(in + k, out + k);
#endif
  for (; k < n; ++k) out[k] = static_cast<char>(in[k]);
}

constexpr size_t kLocalText = 15;  // what std::string keeps without allocating

// A text of at most kLocalText bytes from buffer[0, kLocalText]: a copy of fixed size compiles to a few
// moves, and the cut to the length allocates nothing. Its own function, so that the result is built in
// place rather than moved (a move of a short string copies its buffer).
inline std::string LocalText(const char* buffer, size_t length) {
  std::string out(buffer, kLocalText);
  out.resize(length);
  return out;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// The slack is initialised, so block reads past the text see defined units.
std::unique_ptr<char16_t[]> StringBuilder::Allocate(int32_t capacity) {
  return std::make_unique<char16_t[]>(static_cast<size_t>(capacity) + kSlack);
}

StringBuilder::StringBuilder() : StringBuilder(DefaultCapacity) {}

StringBuilder::StringBuilder(int32_t capacity) {
  if (capacity < 0) throw ArgumentOutOfRangeError("Capacity must be non-negative.", "capacity");
  capacity_ = capacity == 0 ? DefaultCapacity : capacity;
  data_ = Allocate(capacity_);
}

StringBuilder::StringBuilder(int32_t capacity, int32_t maxCapacity) {
  if (maxCapacity < 1) throw ArgumentOutOfRangeError("Maximum capacity must be positive.", "maxCapacity");
  if (capacity < 0) throw ArgumentOutOfRangeError("Capacity must be non-negative.", "capacity");
  if (capacity > maxCapacity) throw ArgumentOutOfRangeError("Capacity exceeds maximum capacity.", "capacity");
  maxCapacity_ = maxCapacity;
  capacity_ = capacity == 0 ? std::min(DefaultCapacity, maxCapacity) : capacity;
  data_ = Allocate(capacity_);
}

StringBuilder::StringBuilder(StringBuilder&& other) noexcept
    : data_(std::move(other.data_)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      maxCapacity_(other.maxCapacity_) {}

StringBuilder& StringBuilder::operator=(StringBuilder&& other) noexcept {
  data_ = std::move(other.data_);
  length_ = std::exchange(other.length_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  maxCapacity_ = other.maxCapacity_;
  return *this;
}

void StringBuilder::ThrowPastMaxCapacity(const char* paramName) {
  throw ArgumentOutOfRangeError("The text would be longer than the builder's maximum capacity.", paramName);
}

void StringBuilder::Grow(int64_t required) {
  // Doubling keeps a sequence of appends linear; the limit caps both.
  int64_t target = std::max<int64_t>({required, static_cast<int64_t>(capacity_) * 2, DefaultCapacity});
  target = std::min<int64_t>(target, maxCapacity_);
  if (target <= capacity_) return;
  auto grown = Allocate(static_cast<int32_t>(target));
  std::copy_n(data_.get(), length_, grown.get());
  data_ = std::move(grown);
  capacity_ = static_cast<int32_t>(target);
}

void StringBuilder::Lengthen(int32_t length) {
  if (length < 0 || length > maxCapacity_) {
    throw ArgumentOutOfRangeError("Length must be between 0 and the maximum capacity.", "value");
  }
  if (length > length_) {
    if (length > capacity_) Grow(length);
    std::fill(data_.get() + length_, data_.get() + length, u'\0');
  }
  length_ = length;
}

StringBuilder& StringBuilder::Clear() noexcept {
  length_ = 0;
  return *this;
}

StringBuilder& StringBuilder::Append(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    // ASCII goes through in bulk, as much of it as fits.
    const size_t room = std::min<size_t>(static_cast<size_t>(end - p), static_cast<size_t>(capacity_ - length_));
    const size_t ascii = WidenAsciiPrefix<false>(p, room, data_.get() + length_, 0);
    length_ += static_cast<int32_t>(ascii);
    p += ascii;
    if (p == end) break;
    const Decoded d = *p < 0x80 ? Decoded{{*p, 0}, 1, 1} : DecodeOne(p, end);
    if (length_ + d.count > capacity_) {
      if (length_ + d.count > maxCapacity_) ThrowPastMaxCapacity("requiredLength");
      // A UTF-8 text never has more units than bytes, so this is room for the whole rest.
      Grow(static_cast<int64_t>(length_) + (end - p));
    }
    data_[length_] = d.units[0];
    if (d.count == 2) data_[length_ + 1] = d.units[1];
    length_ += d.count;
    p += d.bytes;
  }
  return *this;
}

size_t StringBuilder::AppendUntil(std::string_view utf8, char stop) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  const size_t fits = std::min(n, static_cast<size_t>(capacity_ - length_));
  // One pass finds the stop and widens the ASCII before it.
  const size_t ascii = WidenAsciiPrefix<true>(p, fits, data_.get() + length_, static_cast<unsigned char>(stop));
  length_ += static_cast<int32_t>(ascii);
  if (ascii == n || p[ascii] == static_cast<unsigned char>(stop)) return ascii;
  return AppendRestUntil(utf8, ascii, stop);
}

// Other text, or a run longer than the room: the rest of the run goes the general way.
size_t StringBuilder::AppendRestUntil(std::string_view utf8, size_t from, char stop) {
  const size_t found = utf8.find(stop, from);
  const size_t taken = found == std::string_view::npos ? utf8.size() : found;
  Append(utf8.substr(from, taken - from));
  return taken;
}

StringBuilder& StringBuilder::Append(std::u16string_view run) {
  const int64_t required = static_cast<int64_t>(length_) + static_cast<int64_t>(run.size());
  if (required > capacity_) Grow(required);
  const auto fitted = static_cast<size_t>(std::min<int64_t>(run.size(), capacity_ - length_));
  std::copy_n(run.data(), fitted, data_.get() + length_);
  length_ += static_cast<int32_t>(fitted);
  if (fitted < run.size()) ThrowPastMaxCapacity("requiredLength");
  return *this;
}

StringBuilder& StringBuilder::AppendGrowing(char16_t unit, int32_t repeatCount) {
  if (repeatCount < 0) throw ArgumentOutOfRangeError("Count must be non-negative.", "repeatCount");
  const int64_t required = static_cast<int64_t>(length_) + repeatCount;
  if (required > maxCapacity_) ThrowPastMaxCapacity(repeatCount == 1 ? "requiredLength" : "repeatCount");
  if (required > capacity_) Grow(required);
  std::fill_n(data_.get() + length_, repeatCount, unit);
  length_ += repeatCount;
  return *this;
}

char16_t StringBuilder::CharAt(int32_t index) const {
  if (index < 0 || index >= length_) throw IndexOutOfRangeError();
  return data_[index];
}

std::string StringBuilder::ToString() const {
  const char16_t* in = data_.get();
  const auto length = static_cast<size_t>(length_);
#if defined(__SSE2__)
  constexpr size_t kShort = 64;
  if (length <= kShort) {
    // Short texts, the common case: narrowed and checked in one pass over whole blocks on the stack
    // (the storage's slack allows reading a block past the end), then copied once into the result.
    char buffer[kShort + 16];
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    __m128i outside = _mm_setzero_si128();
    size_t k = 0;
    for (; k + 16 <= length; k += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 8));
      outside = _mm_or_si128(outside, _mm_or_si128(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + k), _mm_packus_epi16(a, b));
    }
    if (k < length) {
      // Units past the end are not part of the text: masked off before the check.
      const auto* keep = reinterpret_cast<const __m128i*>(kTailMask + 16 - (length - k));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 8));
      outside = _mm_or_si128(outside, _mm_or_si128(_mm_and_si128(a, _mm_loadu_si128(keep)),
                                                   _mm_and_si128(b, _mm_loadu_si128(keep + 1))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + k), _mm_packus_epi16(a, b));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(outside, high), _mm_setzero_si128())) == 0xFFFF) {
      return length > kLocalText ? std::string(buffer, length) : LocalText(buffer, length);
    }
  }
#endif
  const size_t ascii = AsciiPrefix(in, length);
  if (ascii == length) {
    std::string out(length, '\0');
    NarrowAscii(in, length, out.data());
    return out;
  }
  size_t bytes = ascii;
  for (size_t i = ascii; i < length; ++i) {
    const char16_t u = in[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (IsHighSurrogate(u) && i + 1 < length && IsLowSurrogate(in[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  std::string out(bytes, '\0');
  char* o = out.data();
  for (size_t i = 0; i < ascii; ++i) *o++ = static_cast<char>(in[i]);
  for (size_t i = ascii; i < length; ++i) {
    char32_t cp = in[i];
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (IsHighSurrogate(in[i]) && i + 1 < length && IsLowSurrogate(in[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(in[i]) || IsLowSurrogate(in[i])) {
      cp = kReplacement;
    }
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace platform::engine
