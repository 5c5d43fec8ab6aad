// platform::engine::StringBuilder: UTF-16 counting of UTF-8 text, growth, and the maximum capacity.
#include <gtest/gtest.h>

#include "platform/engine/Errors.h"
#include "platform/engine/StringBuilder.h"

using platform::engine::ArgumentOutOfRangeError;
using platform::engine::IndexOutOfRangeError;
using platform::engine::StringBuilder;

namespace {

TEST(StringBuilderTest, CountsUtf16UnitsAndRoundTripsUtf8) {
  StringBuilder sb;
  // One, two, three and four bytes of UTF-8; the last character needs a surrogate pair, so the
  // units are 1 + 1 + 1 + 2 = 5.
  sb.Append("a\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(sb.Length(), 5);
  EXPECT_EQ(sb.View(), u"a\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(sb.ToString(), "a\u00E9\u4E2D\U0001F600");
}

TEST(StringBuilderTest, RoundTripsEveryLengthWithOneCharacterOutsideAsciiAnywhere) {
  // Text moves in blocks; this covers every block boundary and tail.
  for (size_t length = 0; length <= 40; ++length) {
    // The last round, with at equal to length, leaves the text pure ASCII.
    for (size_t at = 0; at <= length; ++at) {
      std::string text(length, 'a');
      if (at < length) text.replace(at, 1, "\u00E9");
      // Starting at 4 units makes the longer texts go through growth too.
      StringBuilder sb(4, 100);
      sb.Append(text);
      ASSERT_EQ(sb.ToString(), text) << length << " " << at;
      ASSERT_EQ(sb.Length(), static_cast<int32_t>(length));
      if (at < length) {
        ASSERT_EQ(sb.CharAt(static_cast<int32_t>(at)), u'\u00E9') << length;
      }
    }
  }
}

TEST(StringBuilderTest, OldUnitsPastTheLengthNeverShowInTheText) {
  StringBuilder sb(50, 50);
  // Fills 42 units, then shrinks to none, so that "short" is written over old content that must
  // not show behind it.
  sb.Append(std::string(40, 'z') + "\u4E2D\u4E2D");
  sb.SetLength(0);
  sb.Append("short");
  EXPECT_EQ(sb.ToString(), "short");
}

TEST(StringBuilderTest, InvalidUtf8AndLoneSurrogatesBecomeReplacementCharacters) {
  StringBuilder sb;
  // The length is given by hand: 1 + 1 + 1 + 2 + 1 + 3 = 9 bytes. The literal is split because b
  // and c are hex digits and would be read as part of the escape before them.
  sb.Append(
      std::string_view("a\xFF"
                       "b\xE4\xB8"
                       "c\xED\xA0\x80",
                       9));
  // The cut-off sequence of two bytes gives one replacement character, while the encoded surrogate
  // gives one for each of its three bytes.
  EXPECT_EQ(sb.View(), u"a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFD");
  StringBuilder lone;
  lone.Append(std::u16string_view(u"x\xD800y", 3));
  EXPECT_EQ(lone.ToString(), "x\uFFFDy");
}

TEST(StringBuilderTest, GrowsUpToTheMaximumCapacity) {
  StringBuilder sb(2, 100);
  const std::string text(70, 'q');
  sb.Append(text);
  EXPECT_EQ(sb.ToString(), text);
  EXPECT_GE(sb.Capacity(), 70);
  EXPECT_LE(sb.Capacity(), 100);
}

TEST(StringBuilderTest, AppendPastTheMaximumThrowsAndKeepsWhatFitted) {
  StringBuilder sb(4, 8);
  // Ten characters against a maximum of 8: the first eight are stored before the exception.
  EXPECT_THROW(sb.Append("abcdefghij"), ArgumentOutOfRangeError);
  EXPECT_EQ(sb.ToString(), "abcdefgh");
  EXPECT_THROW(sb.Append(u'x'), ArgumentOutOfRangeError);
  EXPECT_EQ(sb.Length(), 8);

  // Leaves room for two units. A repeated character that does not fit adds nothing, whereas a
  // string adds what fits, here "xy", and then throws.
  sb.SetLength(6);
  EXPECT_THROW(sb.Append(u'x', 3), ArgumentOutOfRangeError);  // refused whole
  EXPECT_EQ(sb.ToString(), "abcdef");
  EXPECT_THROW(sb.Append(u"xyz"), ArgumentOutOfRangeError);
  EXPECT_EQ(sb.ToString(), "abcdefxy");

  // One unit is free but the pair needs two, so nothing is added.
  sb.SetLength(7);
  EXPECT_THROW(sb.Append("\U0001F600"), ArgumentOutOfRangeError);  // a pair is never split
  EXPECT_EQ(sb.ToString(), "abcdefx");
}

TEST(StringBuilderTest, SetLengthPadsWithNulAndChecksItsRange) {
  StringBuilder sb(2, 10);
  sb.Append("ab");
  sb.SetLength(4);
  // The length is spelled out because a view made from the bare literal would end at the first
  // NUL.
  EXPECT_EQ(sb.View(), std::u16string_view(u"ab\0\0", 4));
  sb.SetLength(1);
  EXPECT_EQ(sb.ToString(), "a");
  // One past the maximum of 10. A refused length leaves the text as it was.
  EXPECT_THROW(sb.SetLength(11), ArgumentOutOfRangeError);
  EXPECT_THROW(sb.SetLength(-1), ArgumentOutOfRangeError);
  EXPECT_EQ(sb.ToString(), "a");
}

TEST(StringBuilderTest, RefusesBadConstructionAndIndexes) {
  EXPECT_THROW(StringBuilder(-1), ArgumentOutOfRangeError);
  EXPECT_THROW(StringBuilder(5, 4), ArgumentOutOfRangeError);
  EXPECT_THROW(StringBuilder(0, 0), ArgumentOutOfRangeError);
  // A starting capacity of 0 is accepted and here becomes 4, the maximum, while a maximum of 0 is
  // refused.
  EXPECT_EQ(StringBuilder(0, 4).Capacity(), 4);

  StringBuilder sb;
  sb.Append("ab");
  EXPECT_EQ(sb.CharAt(1), u'b');
  // The bound is the length, not the capacity: index 2 is refused after two characters.
  EXPECT_THROW((void)sb.CharAt(2), IndexOutOfRangeError);
  EXPECT_THROW((void)sb.CharAt(-1), IndexOutOfRangeError);
}

}  // namespace
