// Widening of ASCII runs 16 units at a time, shared by the builder and by writers that fill its room
// in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::engine {

// Texts are mostly ASCII; these move it 16 units at a time where the CPU allows.

// Widens the leading bytes of p[0, n) that are ASCII (and, with kStop, not `stop`) into out; returns
// how many. Writes anywhere in out[0, n), never before or past it, and never reads outside p[0, n).
template <bool kStop>
[[gnu::always_inline]] inline size_t WidenAsciiPrefix(const unsigned char* p, size_t n, char16_t* out, unsigned char stop) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i stops = _mm_set1_epi8(static_cast<char>(stop));
  // Bit k set where byte k ends the prefix.
  auto ends = [&](__m128i v) -> unsigned {
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v));
    if constexpr (kStop) m |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, stops)));
    return m;
  };
  auto store8 = [&](char16_t* to, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(v, zero));
  };
  if (n >= 16) {
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      store8(out + k, v);
      store8(out + k + 8, _mm_unpackhi_epi64(v, v));
      if (const unsigned m = ends(v)) return k + static_cast<size_t>(__builtin_ctz(m));
    }
    if (k == n) return n;
    // The last bytes as one block overlapping what is done.
    const size_t s = n - 16;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
    store8(out + s, v);
    store8(out + s + 8, _mm_unpackhi_epi64(v, v));
    const unsigned m = ends(v) >> (k - s);
    return m ? k + static_cast<size_t>(__builtin_ctz(m)) : n;
  }
  if (n >= 8) {
    // Two blocks of 8, the second ending at the last byte.
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    store8(out, a);
    store8(out + n - 8, b);
    const unsigned m = (ends(a) & 0xFFu) | ((ends(b) & 0xFFu) << (n - 8));
    return m ? static_cast<size_t>(__builtin_ctz(m)) : n;
  }
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    const __m128i a = _mm_cvtsi32_si128(static_cast<int>(head));
    const __m128i b = _mm_cvtsi32_si128(static_cast<int>(tail));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n - 4), _mm_unpacklo_epi8(b, zero));
    const unsigned m = (ends(a) & 0xFu) | ((ends(b) & 0xFu) << (n - 4));
    return m ? static_cast<size_t>(__builtin_ctz(m)) : n;
  }
#endif
  size_t k = 0;
  for (; k < n && p[k] < 0x80 && (!kStop || p[k] != stop); ++k) out[k] = p[k];
  return k;
}

}  // namespace platform::engine
