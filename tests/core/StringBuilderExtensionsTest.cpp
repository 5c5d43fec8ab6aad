// StringBuilderExtensions on a caller's builder: the Concat forms, chaining, what a failure leaves behind
// and the clearing and reading operations.
#include <gtest/gtest.h>

#include <limits>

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
