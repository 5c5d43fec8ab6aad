// Byte and text helpers: overlapping copies, UTF-8 text with trimming, and the query table.
#include <gtest/gtest.h>

#include "core/DataUtils.h"
#include "platform/engine/Errors.h"

using namespace platform::engine;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Table = std::unordered_map<std::string, std::string>;

TEST(DataUtilsTest, CopyBytesPutsTheDestinationFirstAndHandlesOverlap) {
  Bytes to(4, 0);
  DataUtils::CopyBytes(to, 1, Bytes{9, 8, 7}, 1, 2);
  EXPECT_EQ(to, (Bytes{0, 8, 7, 0}));
  Bytes same{1, 2, 3, 4, 0};
  DataUtils::CopyBytes(same, 1, same, 0, 4);
  EXPECT_EQ(same, (Bytes{1, 1, 2, 3, 4}));
}

TEST(DataUtilsTest, CopyBytesRefusesBadRanges) {
  Bytes a(4), b(4);
  EXPECT_THROW(DataUtils::CopyBytes(a, 0, b, 0, -1), ArgumentOutOfRangeError);
  EXPECT_THROW(DataUtils::CopyBytes(a, -1, b, 0, 1), ArgumentOutOfRangeError);
  EXPECT_THROW(DataUtils::CopyBytes(a, 0, b, -1, 1), ArgumentOutOfRangeError);
  EXPECT_THROW(DataUtils::CopyBytes(a, 0, b, 2, 3), ArgumentError);
  EXPECT_THROW(DataUtils::CopyBytes(a, 2, b, 0, 3), ArgumentError);
  EXPECT_EQ(a, Bytes(4));
}

TEST(DataUtilsTest, TextIsUtf8BothWaysAndDecodingTrimsWhiteSpace) {
  const std::string text = "更新·ok";
  EXPECT_EQ(DataUtils::StringToUTFBytes(text), Bytes(text.begin(), text.end()));
  EXPECT_EQ(DataUtils::StringToBytes(text), DataUtils::StringToUTFBytes(text));
  EXPECT_EQ(DataUtils::BytesToString(DataUtils::StringToBytes(" \t\r\n" + text + "\n\u3000")), text);
  EXPECT_EQ(DataUtils::BytesToString(Bytes{'a', 0xFF, 'b'}), "a\uFFFDb");
  EXPECT_EQ(DataUtils::BytesToString({}), "");
}

TEST(DataUtilsTest, HttpGetInfoTakesPairsAsTheyStandAndTheFirstKeyWins) {
  EXPECT_EQ(DataUtils::HttpGetInfo(""), std::nullopt);
  struct Case {
    const char* info;
    Table expected;
  };
  const Case cases[] = {
      {"noequals", {}},
      {"a=1&a=2", {{"a", "1"}}},
      {"a=b=c", {{"a", "b"}}},
      {"k=&=v", {{"k", ""}, {"", "v"}}},
      {"x=1&&y=2", {{"x", "1"}, {"y", "2"}}},
      {"?id=%20+1&name= x ", {{"?id", "%20+1"}, {"name", " x "}}},
  };
  for (const auto& c : cases) {
    auto table = DataUtils::HttpGetInfo(c.info);
    ASSERT_TRUE(table) << c.info;
    EXPECT_EQ(*table, c.expected) << c.info;
  }
}

}  // namespace
