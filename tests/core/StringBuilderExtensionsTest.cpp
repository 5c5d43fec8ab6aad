// StringBuilderExtensions on a caller's builder: the Concat forms, chaining, what a failure leaves behind
// and the clearing and reading operations.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "core/StringBuilderExtensions.h"
#include "platform/engine/Errors.h"

using platform::engine::ArgumentOutOfRangeError;
using platform::engine::IndexOutOfRangeError;
using platform::engine::StringBuilder;
using SBE = StringBuilderExtensions;

namespace {

TEST(StringBuilderExtensionsTest, ConcatAppliesWidthFillAndBaseAndChains) {
  StringBuilder sb;
  SBE::Concat(SBE::Concat(sb, 42u, 5u, u'*'), -5, 3u, u' ');
  sb.Append(u'|');
  SBE::Concat(sb, 5u, 0u, u'0', 2u);
  sb.Append(u'|');
  SBE::Concat(sb, 15u, 3u, u'0', 17u);
  sb.Append(u'|');
  SBE::Concat(sb, 7);
  EXPECT_EQ(sb.ToString(), "***42-  5|101|00F|7");
}

TEST(StringBuilderExtensionsTest, FloatConcatUsesPlacesWidthAndFill) {
  StringBuilder sb;
  SBE::Concat(sb, 3.14159f, 2u, 4u, u' ');
  sb.Append(u';');
  SBE::Concat(sb, -2147483648.0f, 1u);
  sb.Append(u';');
  SBE::Concat(sb, 2147483520.0f, 0u);
  sb.Append(u';');
  SBE::Concat(sb, -0.0f);
  EXPECT_EQ(sb.ToString(), "   3.14;-2147483648.0;2147483520;0.00000");
}

TEST(StringBuilderExtensionsTest, FloatsOutsideTheIntegerRangeAreRefused) {
  StringBuilder sb;
  for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), 3e9f, 2147483648.0f}) {
    EXPECT_THROW(SBE::Concat(sb, v), ArgumentOutOfRangeError) << v;
    EXPECT_THROW(SBE::Concat(sb, v, 0u), ArgumentOutOfRangeError) << v;
  }
  EXPECT_THROW(SBE::Concat(sb, 1.0f, 10u), ArgumentOutOfRangeError);
  EXPECT_EQ(sb.Length(), 0);
}

TEST(StringBuilderExtensionsTest, BaseBeyondTheDigitsFailsAtTheFirstMissingDigit) {
  StringBuilder sb;
  EXPECT_THROW(SBE::Concat(sb, 16u * 17u + 1u, 0u, u'0', 17u), IndexOutOfRangeError);  // "G1"
  EXPECT_THROW(SBE::Concat(sb, 5u, 0u, u'0', 1u), ArgumentOutOfRangeError);
  EXPECT_THROW(SBE::Concat(sb, -5, 0u, u'0', 0u), ArgumentOutOfRangeError);
  // The field with the digits written before the missing one remains; the bad bases wrote nothing.
  EXPECT_EQ(sb.ToString(), "01");
}

TEST(StringBuilderExtensionsTest, FailureLeavesWhatWasAppendedBefore) {
  StringBuilder small(10, 10);
  EXPECT_THROW(SBE::ConcatFormat(small, "abc{0:0000000000}", 1), ArgumentOutOfRangeError);
  EXPECT_EQ(small.ToString(), "abc");

  StringBuilder tiny(5, 5);
  EXPECT_THROW(SBE::ConcatFormat(tiny, "abcdefgh", 1), ArgumentOutOfRangeError);
  EXPECT_EQ(tiny.ToString(), "abcde");

  StringBuilder sb;
  EXPECT_THROW(SBE::ConcatFormat(sb, "ab{0}cd{0", 1), IndexOutOfRangeError);
  EXPECT_EQ(sb.ToString(), "ab1cd");
}

// Formats are written in place while they are plain ASCII with room to spare, and the general way from
// the first item that is not; both must give the same text, the same leftovers and the same errors.
TEST(StringBuilderExtensionsTest, ConcatFormatIsTheSameAtTheLimitAndAfterOtherText) {
  enum class Outcome { Fits, PastTheLimit, Malformed };
  struct Case {
    std::string format;
    std::vector<FormatValue> args;
    std::string expected;  // the builder's text afterwards, also when it throws
    Outcome outcome;
  };
  const std::string zeros46(46, '0'), zeros48(48, '0'), zeros49(49, '0');
  // Values view their texts, so the texts outlive the table.
  const std::string ascii48(48, 'p'), ascii49(49, 'p'), ascii50(50, 'p');
  const std::vector<Case> cases = {
      // fields that end exactly at the 50th unit, and one unit more
      {"ab{0:" + zeros48 + "}", {7}, "ab" + std::string(47, '0') + "7", Outcome::Fits},
      {"abc{0:" + zeros48 + "}", {7}, "abc", Outcome::PastTheLimit},
      {"{0:" + zeros49 + "}", {-3}, "-" + std::string(48, '0') + "3", Outcome::Fits},
      {"a{0:" + zeros49 + "}", {-3}, "a-", Outcome::PastTheLimit},
      {"{0:" + zeros46 + ".000}", {1.5f}, std::string(45, '0') + "1.500", Outcome::Fits},
      {"{0:" + zeros46 + ".000}", {-1.5f}, "-" + std::string(45, '0') + "1.", Outcome::PastTheLimit},
      {"{0:X8}{0:X8}{0:X8}{0:X8}{0:X8}{0:X8}ab", {0xBEEFu}, "0000BEEF0000BEEF0000BEEF0000BEEF0000BEEF0000BEEFab",
       Outcome::Fits},
      {"{0:X8}{0:X8}{0:X8}{0:X8}{0:X8}{0:X8}abc", {0xBEEFu},
       "0000BEEF0000BEEF0000BEEF0000BEEF0000BEEF0000BEEFab", Outcome::PastTheLimit},
      {"x{0}y", {ascii48}, "x" + ascii48 + "y", Outcome::Fits},
      {"ab{0}", {ascii49}, "ab" + ascii48, Outcome::PastTheLimit},
      {ascii48 + "{{{{", {0}, ascii48 + "{{", Outcome::Fits},
      {ascii49 + "{{{{", {0}, ascii49 + "{", Outcome::PastTheLimit},
      // other text after an ASCII start, in the format and in a value
      {"ab\u00B7{0:X2}{1}", {10, 5}, "ab\u00B70A5", Outcome::Fits},
      {"x{0}y{1:000}", {"\u4E2D", 5}, "x\u4E2Dy005", Outcome::Fits},
      {"{0}\u00B7", {ascii49}, ascii49 + "\u00B7", Outcome::Fits},
      {"{0}\u00B7", {ascii50}, ascii50, Outcome::PastTheLimit},
      // fields wider than one block, hex fields wider than eight digits, short hex fields
      {"{0:" + std::string(20, '0') + "}", {42}, std::string(18, '0') + "42", Outcome::Fits},
      {"{0:X9}|{0:0000000000X}|{0:X1}|{1:X}|{2:X}", {0xBEEFu, 0, UINT_MAX},
       "00000BEEF|000000BEEF|BEEF|0|FFFFFFFF", Outcome::Fits},
      {"{0:" + std::string(20, '0') + "X}", {-255}, "-" + std::string(18, '0') + "FF", Outcome::Fits},
      // a malformed placeholder after written items
      {"ab{0:X4}c{0:00", {10}, "ab000Ac", Outcome::Malformed},
  };
  for (const Case& c : cases) {
    StringBuilder sb(50, 50);
    auto run = [&] {
      switch (c.args.size()) {
        case 1:
          SBE::ConcatFormat(sb, c.format, c.args[0]);
          break;
        case 2:
          SBE::ConcatFormat(sb, c.format, c.args[0], c.args[1]);
          break;
        default:
          SBE::ConcatFormat(sb, c.format, c.args[0], c.args[1], c.args[2]);
      }
    };
    switch (c.outcome) {
      case Outcome::Fits:
        EXPECT_NO_THROW(run()) << c.format;
        break;
      case Outcome::PastTheLimit:
        EXPECT_THROW(run(), ArgumentOutOfRangeError) << c.format;
        break;
      case Outcome::Malformed:
        EXPECT_THROW(run(), IndexOutOfRangeError) << c.format;
        break;
    }
    EXPECT_EQ(sb.ToString(), c.expected) << c.format;
  }
}

TEST(StringBuilderExtensionsTest, ConcatFormatGrowsABuilderWithRoomToGrow) {
  StringBuilder sb(4);
  const std::string name(30, 'n');
  SBE::ConcatFormat(sb, "id {0:X8} {1} {2:.00} and some more text", 0xBEEFu, name, -2.5f);
  EXPECT_EQ(sb.ToString(), "id 0000BEEF " + name + " -2.50 and some more text");
  EXPECT_GT(sb.Capacity(), 4);
}

TEST(StringBuilderExtensionsTest, ConcatFormatAppendsToWhatIsThere) {
  StringBuilder sb;
  sb.Append("x=");
  SBE::ConcatFormat(SBE::ConcatFormat(sb, "{0:X2}", 10u), ",y={0}", 2.25f);
  EXPECT_EQ(sb.ToString(), "x=0A,y=2.25000");
}

TEST(StringBuilderExtensionsTest, EmptyAndGarbageFreeClearKeepTheCapacity) {
  StringBuilder sb(8, 8);
  sb.Append("abcdef");
  SBE::Empty(sb);
  EXPECT_EQ(sb.Length(), 0);
  EXPECT_EQ(sb.Capacity(), 8);

  sb.Append("abcdefgh");
  SBE::GarbageFreeClear(sb);
  EXPECT_EQ(sb.Length(), 0);
  EXPECT_EQ(sb.Capacity(), 8);
  sb.Append("z");
  EXPECT_EQ(sb.ToString(), "z");
}

TEST(StringBuilderExtensionsTest, GarbageFreeClearOverwritesTheStorageWithBlanks) {
  StringBuilder sb(4, 4);
  sb.Append("abcd");
  const char16_t* storage = sb.View().data();
  SBE::GarbageFreeClear(sb);
  EXPECT_EQ(std::u16string_view(storage, 4), u"    ");
}

TEST(StringBuilderExtensionsTest, GetGarbageFreeStringViewsTheTextWithoutACopy) {
  StringBuilder sb(16);
  SBE::Concat(sb, 12);
  const std::u16string_view first = SBE::GetGarbageFreeString(sb);
  EXPECT_EQ(first, u"12");
  SBE::Concat(sb, 3);
  const std::u16string_view second = SBE::GetGarbageFreeString(sb);
  EXPECT_EQ(second, u"123");
  EXPECT_EQ(second.data(), first.data());
}

}  // namespace
