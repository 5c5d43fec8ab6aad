#include "resources/BundleStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "platform/engine/Errors.h"
#include "tests/support/EngineRig.h"

namespace {

using platform::engine::FileAccess;
using platform::engine::FileMode;
using platform::engine::FileShare;
using platform::engine::SeekOrigin;

std::vector<std::uint8_t> Key() {
  return BundleStream::GenerateDeterministicKey(BundleStream::password, BundleStream::salt, 256, 10000);
}

class BundleStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_.resize(5000);
    for (std::size_t i = 0; i < plain_.size(); ++i) plain_[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    auto key = Key();
    std::vector<std::uint8_t> stored = plain_;
    for (std::size_t p = 0; p < stored.size(); ++p) stored[p] ^= key[p % 256];
    path_ = dir_.Path() / "x.bundle";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    stored_ = stored;
  }
  BundleStream Open() { return BundleStream(path_, FileMode::Open, FileAccess::Read, FileShare::Read); }

  testing_support::TempDir dir_;
  std::filesystem::path path_;
  std::vector<std::uint8_t> plain_, stored_;
};

TEST_F(BundleStreamTest, ReadsBackThePlainBytesWhateverThePieceSize) {
  for (int piece : {1, 7, 1024, 5000, 9000}) {
    auto s = Open();
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(piece));
    for (int n; (n = s.Read(buf, 0, piece)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(got, plain_) << "piece " << piece;
  }
}

TEST_F(BundleStreamTest, DeciphersByFileOffsetAfterSeeksBackAndForth) {
  auto s = Open();
  std::vector<std::uint8_t> buf(300);
  for (std::int64_t at : {4000, 0, 511, 256, 257, 4999, 1}) {
    s.Seek(at, SeekOrigin::Begin);
    int n = s.Read(buf, 0, 300);
    ASSERT_EQ(n, std::min<std::int64_t>(300, 5000 - at));
    for (int i = 0; i < n; ++i) ASSERT_EQ(buf[static_cast<std::size_t>(i)], plain_[static_cast<std::size_t>(at + i)]) << at << "+" << i;
  }
}

TEST_F(BundleStreamTest, UsesKeyBytesByOffsetModulo256) {
  // A stored file of zeros deciphers to the key bytes themselves: that shows which key byte each offset used.
  std::vector<std::uint8_t> stored(600, 0);
  auto key = Key();
  auto path = dir_.Path() / "k.bundle";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()), 600);
  std::vector<std::uint8_t> buf(300);
  {
    BundleStream s(path, FileMode::Open);
    ASSERT_EQ(s.Read(buf, 0, 300), 300);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(i)], key[static_cast<std::size_t>(i % 256)]);
    EXPECT_EQ(buf[299], key[43]);
  }
  for (int start : {256, 511}) {
    BundleStream s(path, FileMode::Open);
    s.Seek(start, SeekOrigin::Begin);
    ASSERT_EQ(s.Read(buf, 0, 2), 2);
    EXPECT_EQ(buf[0], key[static_cast<std::size_t>(start % 256)]);
    EXPECT_EQ(buf[1], key[static_cast<std::size_t>((start + 1) % 256)]);
  }
}

TEST_F(BundleStreamTest, ReadsAtTheEndAndShortReadsTouchOnlyDeliveredBytes) {
  auto s = Open();
  s.Seek(0, SeekOrigin::End);
  std::vector<std::uint8_t> buf(10, 0xAB);
  EXPECT_EQ(s.Read(buf, 0, 10), 0);  // the first read: the key is made all the same
  EXPECT_EQ(buf, std::vector<std::uint8_t>(10, 0xAB));
  s.Seek(4995, SeekOrigin::Begin);
  EXPECT_EQ(s.Read(buf, 2, 8), 5);
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[1], 0xAB);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(2 + i)], plain_[static_cast<std::size_t>(4995 + i)]);
  EXPECT_EQ(buf[7], 0xAB);
}

TEST_F(BundleStreamTest, SingleByteReadGivesTheStoredByteAndTheArrayReadFollowsOn) {
  auto s = Open();
  EXPECT_EQ(s.ReadByte(), stored_[0]);
  std::vector<std::uint8_t> buf(3);
  ASSERT_EQ(s.Read(buf, 0, 3), 3);
  EXPECT_EQ(buf, std::vector<std::uint8_t>(plain_.begin() + 1, plain_.begin() + 4));
}

TEST_F(BundleStreamTest, TwoStreamsOverOneFileDecipherIndependently) {
  auto a = Open();
  auto b = Open();
  std::vector<std::uint8_t> x(100), y(100);
  b.Seek(1000, SeekOrigin::Begin);
  a.Read(x, 0, 100);
  b.Read(y, 0, 100);
  EXPECT_EQ(x, std::vector<std::uint8_t>(plain_.begin(), plain_.begin() + 100));
  EXPECT_EQ(y, std::vector<std::uint8_t>(plain_.begin() + 1000, plain_.begin() + 1100));
}

TEST_F(BundleStreamTest, StreamsReadForTheFirstTimeOnSeveralThreadsAtOnceDecipherAlike) {
  std::vector<std::vector<std::uint8_t>> got(8, std::vector<std::uint8_t>(plain_.size()));
  std::vector<std::thread> threads;
  for (auto& out : got)
    threads.emplace_back([&] {
      auto s = Open();
      std::size_t done = 0;
      auto want = [&] { return static_cast<int>(std::min<std::size_t>(777, out.size() - done)); };
      for (int n; (n = s.Read(out, static_cast<int>(done), want())) > 0;) done += static_cast<std::size_t>(n);
    });
  for (auto& t : threads) t.join();
  for (auto& out : got) EXPECT_EQ(out, plain_);
}

TEST(GenerateDeterministicKeyTest, ArgumentErrorsComeInOrderWithMessageAndParameter) {
  struct Case {
    std::string password;
    std::vector<std::uint8_t> salt;
    int keyLength, iterations;
    std::string message, param;
    bool outOfRange;
  } cases[] = {
      {"", {}, 256, 0, "密码不能为空", "password", false},
      {"pw", {}, 256, 0, "盐值不能为空", "salt", false},
      {"pw", {1}, 0, 0, "密钥长度必须大于0", "keyLength", false},
      {"pw", {1}, -3, 10000, "密钥长度必须大于0", "keyLength", false},
      // The class library's derivation refuses the count: no clamping to 1.
      {"pw", {1}, 32, 0, "Positive number required.", "iterations", true},
      {"pw", {1}, 32, -1, "Positive number required.", "iterations", true},
  };
  for (auto& c : cases) {
    try {
      BundleStream::GenerateDeterministicKey(c.password, c.salt, c.keyLength, c.iterations);
      ADD_FAILURE() << "no error for " << c.param << " " << c.iterations;
    } catch (const platform::engine::ArgumentError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.ParamName(), c.param);
      EXPECT_EQ(dynamic_cast<const platform::engine::ArgumentOutOfRangeError*>(&e) != nullptr, c.outOfRange) << c.param;
    }
  }
}

TEST(GenerateDeterministicKeyTest, MatchesOpenSslAndIsAPrefixOfLongerKeys) {
  auto key = Key();
  std::vector<std::uint8_t> expected(256);
  ASSERT_EQ(PKCS5_PBKDF2_HMAC(BundleStream::password.data(), static_cast<int>(BundleStream::password.size()),
                              BundleStream::salt.data(), static_cast<int>(BundleStream::salt.size()), 10000, EVP_sha256(),
                              256, expected.data()),
            1);
  EXPECT_EQ(key, expected);
  EXPECT_EQ(Key(), key);
  auto short32 = BundleStream::GenerateDeterministicKey(BundleStream::password, BundleStream::salt, 32, 10000);
  EXPECT_EQ(short32, std::vector<std::uint8_t>(key.begin(), key.begin() + 32));
}

TEST(GenerateDeterministicKeyTest, MatchesTheRfc7914Vectors) {
  auto hex = [](const std::vector<std::uint8_t>& v) {
    std::string s;
    char b[3];
    for (auto c : v) {
      std::snprintf(b, 3, "%02x", c);
      s += b;
    }
    return s;
  };
  auto salt = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(hex(BundleStream::GenerateDeterministicKey("passwd", salt("salt"), 64, 1)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(hex(BundleStream::GenerateDeterministicKey("Password", salt("NaCl"), 64, 80000)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

}  // namespace
