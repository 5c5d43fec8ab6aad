/*
 * Derives the same keys with OpenSSL, which serves as the reference, and with Pbkdf2HmacSha256
 * called three ways: portable backend, SHA extensions backend, and no backend named. A table of
 * passwords, salts, lengths and iteration counts is walked once, and the results for a row must
 * agree byte for byte. A mismatch is reported with the row's values and the walk goes on.
 */
#include "platform/assets/KeyDerivation.h"

#include <openssl/evp.h>

#include <string>

#include <gtest/gtest.h>

namespace {

using platform::assets::Pbkdf2HmacSha256;
using platform::assets::Sha256Backend;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> OpenSsl(const std::vector<std::uint8_t>& password, const std::vector<std::uint8_t>& salt,
                                  int iterations, std::size_t length) {
  // Sized before the call, because OpenSSL writes length bytes straight into this buffer.
  std::vector<std::uint8_t> out(length);
  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()), salt.data(),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(length), out.data());
  return out;
}

// The SHA-extension path runs 8, 4, 2 or 1 output blocks side by side; the lengths cover each grouping,
// partial last blocks, and passwords that are hashed down to the key.
TEST(KeyDerivationTest, BothBlockFunctionsGiveOpenSslBytes) {
  struct Case {
    std::string password;
    std::string salt;
    std::size_t length;
    std::uint32_t iterations;
  };
  const std::string longPassword(100, 'p');
  // SHA-256 yields 32 bytes a block, so 33 takes two blocks and uses one byte of the second, and
  // 300 takes ten. HMAC keys longer than 64 bytes are hashed first: the 64-byte password is used
  // as it is, the 65-byte one is not.
  const Case cases[] = {
      {"password", "salt", 32, 1},
      {"pw", "NaCl", 1, 2},
      {longPassword, "salt", 33, 1},
      {longPassword, std::string(70, 's'), 65, 3},
      {std::string(64, 'k'), "s", 200, 1000},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 256, 257},
      {"x", "y", 300, 17},
      {std::string(65, 'q'), "salt", 520, 5},
  };
  for (const Case& c : cases) {
    auto password = Bytes(c.password);
    auto salt = Bytes(c.salt);
    auto expected = OpenSsl(password, salt, static_cast<int>(c.iterations), c.length);
    std::string where = c.password.substr(0, 8) + " len " + std::to_string(c.length) + " it " + std::to_string(c.iterations);
    EXPECT_EQ(Pbkdf2HmacSha256(password, salt, c.iterations, c.length, Sha256Backend::Portable), expected) << where;
    EXPECT_EQ(Pbkdf2HmacSha256(password, salt, c.iterations, c.length, Sha256Backend::ShaExtensions), expected) << where;
    EXPECT_EQ(Pbkdf2HmacSha256(password, salt, c.iterations, c.length), expected) << where;
  }
  // GTEST_SKIP leaves the test, so it comes after the loop, when the comparisons have been made.
  if (!platform::assets::HasShaExtensions()) GTEST_SKIP() << "no SHA extensions: only the portable path ran";
}

}  // namespace
