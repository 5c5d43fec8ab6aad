// OpenSSL 3 keeps the SHA-256 block function behind its deprecation macros; it is the portable path here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/assets/KeyDerivation.h"

#include <openssl/sha.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LAUNCHER_SHA_EXTENSIONS 1
#endif

namespace platform::assets {

namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kDigest = 32;
using Digest = std::array<std::uint8_t, kDigest>;

// The states after one 64-byte pad block: what every HMAC of this password starts from.
struct PadStates {
  SHA256_CTX inner;
  SHA256_CTX outer;
};

SHA256_CTX PadState(const std::array<std::uint8_t, kBlock>& key, std::uint8_t pad) {
  std::array<std::uint8_t, kBlock> block;
  for (std::size_t i = 0; i < kBlock; ++i) block[i] = key[i] ^ pad;
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, block.data(), block.size());
  return ctx;
}

PadStates PreparePads(std::span<const std::uint8_t> password) {
  std::array<std::uint8_t, kBlock> key{};
  if (password.size() > kBlock) {
    SHA256(password.data(), password.size(), key.data());
  } else {
    std::copy(password.begin(), password.end(), key.begin());
  }
  return {PadState(key, 0x36), PadState(key, 0x5c)};
}

void StoreBigEndian(const std::uint32_t* words, std::uint8_t* bytes) {
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
    bytes[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
    bytes[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
    bytes[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
  }
}

// Runs one 64-byte block over a copy of `state` and writes the digest.
void FinishBlock(const SHA256_CTX& state, const std::uint8_t* block, std::uint8_t* digest) {
  SHA256_CTX ctx = state;
  SHA256_Transform(&ctx, block);
  StoreBigEndian(ctx.h, digest);
}

// U1 = HMAC(P, S || INT(i)); the salt may be any length, so this one goes through the full update.
Digest FirstIteration(const PadStates& pads, std::span<const std::uint8_t> salt, std::uint32_t blockIndex) {
  std::uint8_t counter[4] = {static_cast<std::uint8_t>(blockIndex >> 24), static_cast<std::uint8_t>(blockIndex >> 16),
                             static_cast<std::uint8_t>(blockIndex >> 8), static_cast<std::uint8_t>(blockIndex)};
  Digest inner;
  SHA256_CTX ctx = pads.inner;
  SHA256_Update(&ctx, salt.data(), salt.size());
  SHA256_Update(&ctx, counter, 4);
  SHA256_Final(inner.data(), &ctx);
  ctx = pads.outer;
  SHA256_Update(&ctx, inner.data(), inner.size());
  Digest u;
  SHA256_Final(u.data(), &ctx);
  return u;
}

// A block holding a 32-byte message after 64 bytes of pad: the message, 0x80, zeros, bit length 768.
void PrepareDigestBlock(std::uint8_t* block) {
  std::memset(block + kDigest, 0, kBlock - kDigest);
  block[kDigest] = 0x80;
  block[62] = 0x03;  // (64 + 32) * 8 = 768 = 0x0300
  block[63] = 0x00;
}

// U2..Uc of one output block, XORed into `t` (which holds U1), one block function after another.
void IteratePortable(const PadStates& pads, std::uint32_t iterations, std::uint8_t* t) {
  std::array<std::uint8_t, kBlock> innerBlock{};
  std::array<std::uint8_t, kBlock> outerBlock{};
  PrepareDigestBlock(innerBlock.data());
  PrepareDigestBlock(outerBlock.data());
  std::copy_n(t, kDigest, innerBlock.begin());
  for (std::uint32_t i = 1; i < iterations; ++i) {
    FinishBlock(pads.inner, innerBlock.data(), outerBlock.data());
    FinishBlock(pads.outer, outerBlock.data(), innerBlock.data());
    for (std::size_t j = 0; j < kDigest; ++j) t[j] ^= innerBlock[j];
  }
}

#ifdef LAUNCHER_SHA_EXTENSIONS
#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// A hash state in the layout of the SHA round instruction: abef holds A, B, E, F and cdgh holds C, D, G, H,
// from the highest 32-bit lane down.
struct ShaState {
  __m128i abef;
  __m128i cdgh;
};

SHA_TARGET ShaState ToShaLayout(const std::uint32_t* h) {
  return {_mm_set_epi32(static_cast<int>(h[0]), static_cast<int>(h[1]), static_cast<int>(h[4]), static_cast<int>(h[5])),
          _mm_set_epi32(static_cast<int>(h[2]), static_cast<int>(h[3]), static_cast<int>(h[6]), static_cast<int>(h[7]))};
}

SHA_TARGET void FromShaLayout(const ShaState& s, std::uint32_t* h) {
  alignas(16) std::uint32_t abef[4];
  alignas(16) std::uint32_t cdgh[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(abef), s.abef);
  _mm_store_si128(reinterpret_cast<__m128i*>(cdgh), s.cdgh);
  const std::uint32_t words[8] = {abef[3], abef[2], cdgh[3], cdgh[2], abef[1], abef[0], cdgh[1], cdgh[0]};
  std::copy_n(words, 8, h);
}

SHA_TARGET inline __m128i RoundConstants(int group) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group));
}

// Rounds 4g..4g+3 of every lane. w[g % 4] holds W[4g-16..4g-13] and becomes W[4g..4g+3] first (from the
// 16th round on): W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16].
template <int N, int G>
SHA_TARGET __attribute__((always_inline)) inline void RoundGroup(__m128i (&w)[4][N], __m128i (&abef)[N],
                                                                 __m128i (&cdgh)[N], const __m128i (&paddingK)[2]) {
  for (int j = 0; j < N; ++j) {
    __m128i wk;
    if constexpr (G == 2 || G == 3) {
      wk = paddingK[G - 2];
    } else {
      if constexpr (G >= 4) {
        __m128i prev = w[(G + 3) % 4][j];
        __m128i t7 = _mm_alignr_epi8(prev, w[(G + 2) % 4][j], 4);
        __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w[G % 4][j], w[(G + 1) % 4][j]), t7);
        w[G % 4][j] = _mm_sha256msg2_epu32(partial, prev);
      }
      wk = _mm_add_epi32(w[G % 4][j], RoundConstants(G));
    }
    // Two rounds per instruction; the register that held ABEF then holds CDGH.
    cdgh[j] = _mm_sha256rnds2_epu32(cdgh[j], abef[j], wk);
    abef[j] = _mm_sha256rnds2_epu32(abef[j], cdgh[j], _mm_shuffle_epi32(wk, 0x0E));
  }
}

template <int N, int... G>
SHA_TARGET __attribute__((always_inline)) inline void AllRounds(__m128i (&w)[4][N], __m128i (&abef)[N], __m128i (&cdgh)[N],
                                                                const __m128i (&paddingK)[2],
                                                                std::integer_sequence<int, G...>) {
  (RoundGroup<N, G>(w, abef, cdgh, paddingK), ...);
}

// One block function in each of N lanes whose message is the lane's own 32-byte digest followed by the
// padding of a 96-byte message; the lane then holds the new digest.
template <int N>
SHA_TARGET __attribute__((always_inline)) inline void CompressDigests(ShaState (&lane)[N], const ShaState& init,
                                                                      const __m128i (&paddingK)[2]) {
  __m128i w[4][N];
  __m128i abef[N];
  __m128i cdgh[N];
  for (int j = 0; j < N; ++j) {
    // The digest words A..H are the message words W0..W7: no byte swapping, only a shuffle of the layout.
    w[0][j] = _mm_shuffle_epi32(_mm_unpackhi_epi64(lane[j].cdgh, lane[j].abef), 0x1B);
    w[1][j] = _mm_shuffle_epi32(_mm_unpacklo_epi64(lane[j].cdgh, lane[j].abef), 0x1B);
    w[2][j] = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
    w[3][j] = _mm_set_epi32(768, 0, 0, 0);
    abef[j] = init.abef;
    cdgh[j] = init.cdgh;
  }
  AllRounds<N>(w, abef, cdgh, paddingK, std::make_integer_sequence<int, 16>{});
  for (int j = 0; j < N; ++j) {
    lane[j].abef = _mm_add_epi32(abef[j], init.abef);
    lane[j].cdgh = _mm_add_epi32(cdgh[j], init.cdgh);
  }
}

// U2..Uc of N output blocks side by side, so that the round instructions of one block fill the latency of
// another's. t holds N digests (U1 on entry, T on return).
template <int N>
SHA_TARGET void IterateShaExtensions(const PadStates& pads, std::uint32_t iterations, std::uint8_t* t) {
  const ShaState inner = ToShaLayout(pads.inner.h);
  const ShaState outer = ToShaLayout(pads.outer.h);
  // W8..W15 are fixed by the padding, so their sums with the round constants are too.
  const __m128i paddingK[2] = {
      _mm_add_epi32(_mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u)), RoundConstants(2)),
      _mm_add_epi32(_mm_set_epi32(768, 0, 0, 0), RoundConstants(3))};
  ShaState u[N];
  ShaState sum[N];
  for (int j = 0; j < N; ++j) {
    std::uint32_t h[8];
    for (std::size_t i = 0; i < 8; ++i) {
      const std::uint8_t* b = t + kDigest * static_cast<std::size_t>(j) + 4 * i;
      h[i] = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    }
    u[j] = ToShaLayout(h);
    sum[j] = u[j];
  }
  for (std::uint32_t i = 1; i < iterations; ++i) {
    CompressDigests<N>(u, inner, paddingK);
    CompressDigests<N>(u, outer, paddingK);
    for (int j = 0; j < N; ++j) {
      sum[j].abef = _mm_xor_si128(sum[j].abef, u[j].abef);
      sum[j].cdgh = _mm_xor_si128(sum[j].cdgh, u[j].cdgh);
    }
  }
  for (int j = 0; j < N; ++j) {
    std::uint32_t h[8];
    FromShaLayout(sum[j], h);
    StoreBigEndian(h, t + kDigest * static_cast<std::size_t>(j));
  }
}
#endif

}  // namespace

bool HasShaExtensions() {
#ifdef LAUNCHER_SHA_EXTENSIONS
  // cpuid rather than __builtin_cpu_supports: not every compiler knows the "sha" feature name.
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
  }();
  return has;
#else
  return false;
#endif
}

std::vector<std::uint8_t> Pbkdf2HmacSha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t keyLength, Sha256Backend backend) {
  const PadStates pads = PreparePads(password);
  const std::size_t blocks = (keyLength + kDigest - 1) / kDigest;
  std::vector<std::uint8_t> out(blocks * kDigest);
  for (std::size_t b = 0; b < blocks; ++b) {
    Digest u = FirstIteration(pads, salt, static_cast<std::uint32_t>(b + 1));
    std::copy(u.begin(), u.end(), out.begin() + static_cast<std::ptrdiff_t>(b * kDigest));
  }
  std::size_t done = 0;
#ifdef LAUNCHER_SHA_EXTENSIONS
  if (backend != Sha256Backend::Portable && HasShaExtensions()) {
    for (; blocks - done >= 8; done += 8) IterateShaExtensions<8>(pads, iterations, out.data() + done * kDigest);
    for (; blocks - done >= 4; done += 4) IterateShaExtensions<4>(pads, iterations, out.data() + done * kDigest);
    for (; blocks - done >= 2; done += 2) IterateShaExtensions<2>(pads, iterations, out.data() + done * kDigest);
    for (; done < blocks; ++done) IterateShaExtensions<1>(pads, iterations, out.data() + done * kDigest);
  }
#else
  (void)backend;
#endif
  for (; done < blocks; ++done) IteratePortable(pads, iterations, out.data() + done * kDigest);
  out.resize(keyLength);
  return out;
}

}  // namespace platform::assets
