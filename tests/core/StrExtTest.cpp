// StrExt::Format: the format grammar, the value kinds and the shared 50-character builder.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/StrExt.h"
#include "platform/engine/Errors.h"

using platform::engine::ArgumentOutOfRangeError;
using platform::engine::IndexOutOfRangeError;
using platform::engine::NullReferenceError;

namespace {

struct FormatCase {
  const char* format;
  std::vector<FormatValue> args;
  const char* expected;
};

std::string FormatWith(const char* format, const std::vector<FormatValue>& a) {
  switch (a.size()) {
    case 1:
      return StrExt::Format(format, a[0]);
    case 2:
      return StrExt::Format(format, a[0], a[1]);
    case 3:
      return StrExt::Format(format, a[0], a[1], a[2]);
    default:
      return StrExt::Format(format, a[0], a[1], a[2], a[3]);
  }
}

TEST(StrExtTest, FormatsEachCaseOfTheGrammar) {
  const std::string ab = "ab";  // a FormatValue views its text, so the text outlives the table
  const std::vector<FormatCase> cases = {
      // integers: width, sign before the field, base 16 with its digit
      {"{0}", {42}, "42"},
      {"{0:0000}", {42}, "0042"},
      {"{0:000}", {-5}, "-005"},
      {"{0:X}", {255}, "FF"},
      {"{0:X4}", {255}, "00FF"},
      {"{0:X}", {-255}, "-FF"},
      {"{0:00X}", {255}, "FF"},
      {"{0:000X}", {10}, "00A"},
      {"{0:X8}", {0xBEEFu}, "0000BEEF"},
      {"{0}", {4294967295u}, "4294967295"},
      {"{0}", {INT_MIN}, "-2147483648"},
      {"{0:X}", {INT_MIN}, "-80000000"},
      {"{0:00}", {123456}, "123456"},
      // floats: default five places, the run after "." for places, width on the integer part only
      {"{0}", {1.5f}, "1.50000"},
      {"{0:.00}", {3.14159f}, "3.14"},
      {"{0:.00}", {1.05f}, "1.05"},
      {"{0:.}", {2.5f}, "3"},
      {"{0:.}", {-2.5f}, "-3"},
      {"{0:.00}", {-0.5f}, "-0.50"},
      {"{0:.00}", {0.07f}, "0.07"},
      {"{0:.0}", {-1.25f}, "-1.3"},
      {"{0:00.0}", {1.25f}, "01.3"},
      {"{0:X}", {1.5f}, "1.50000"},
      // a fraction that rounds to a whole unit carries into the integer part
      {"{0}", {1.999999f}, "2.00000"},
      {"{0:.00}", {-0.999f}, "-1.00"},
      {"{0:00.0}", {9.96f}, "10.0"},
      // selectors: single character, missing values are 0, others write nothing
      {"{1}", {7}, "0"},
      {"{10}", {7, 8}, "8"},
      {"x{4}y{a}z", {7}, "xyz"},
      {"{3}{2}{1}{0}", {1, 2, 3, 4}, "4321"},
      {"{0}-{1:X}-{2:.00}-{3}", {1, 255u, 2.5f, "end"}, "1-FF-2.50-end"},
      // text values are written unchanged, whatever the options
      {"<{0:0000}>", {"ab"}, "<ab>"},
      {"<{0:X4}>", {ab}, "<ab>"},
      {"{0}\u00B7{1}", {"\u4E2D\u6587", 3}, "\u4E2D\u6587\u00B73"},
      // the other kinds write nothing
      {"[{0}|{1}|{2}|{3}]", {true, int64_t{5}, 2.5, 'c'}, "[|||]"},
      {"[{0}|{1}|{2}|{3}]", {int16_t{5}, uint8_t{5}, uint64_t{5}, int8_t{5}}, "[|||]"},
      {"[{0}]", {FormatValue::OfKind(TypeCode::DateTime)}, "[]"},
      // braces: "{{" escapes, a lone "}" is text, anything up to "}" is skipped
      {"a{{b", {0}, "a{b"},
      {"}}", {0}, "}}"},
      {"{{0}}", {0}, "{0}}"},
      {"{0:X4abc}", {255}, "00FF"},
      {"{0:0000zz}", {42}, "0042"},
      {"{0,5}", {42}, "42"},
      {"{}}x", {42}, "x"},
      {"", {1}, ""},
      {"no braces here", {1}, "no braces here"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatWith(c.format, c.args), c.expected) << "format: " << c.format;
  }
}

TEST(StrExtTest, TextEndingInsideAPlaceholderRaisesIndexOutOfRange) {
  for (const char* format : {"{0", "{", "ab{", "{0:", "{0:00", "{0:X", "{0:.00", "{0abc", "{}", "{0:X4"}) {
    EXPECT_THROW(StrExt::Format(format, 1), IndexOutOfRangeError) << "format: " << format;
  }
}

TEST(StrExtTest, AbsentFormatOrTextValueRaisesNullReference) {
  EXPECT_THROW(StrExt::Format(static_cast<const char*>(nullptr), 1), NullReferenceError);
  EXPECT_THROW(StrExt::Format("{0}", nullptr), NullReferenceError);
  EXPECT_THROW(StrExt::Format("{1}", 1, static_cast<const char*>(nullptr)), NullReferenceError);
  // An absent value that no placeholder chooses is never looked at.
  EXPECT_EQ(StrExt::Format("{0}", 1, nullptr), "1");
}

TEST(StrExtTest, MoreThanNineDecimalPlacesRaisesArgumentOutOfRange) {
  EXPECT_EQ(StrExt::Format("{0:.000000000}", 0.5f), "0.500000000");
  EXPECT_THROW(StrExt::Format("{0:.0000000000}", 0.5f), ArgumentOutOfRangeError);
}

TEST(StrExtTest, ResultIsLimitedToFiftyUnitsAndTheNextCallStartsEmpty) {
  const std::string fifty(50, 'a');
  EXPECT_EQ(StrExt::Format(fifty.c_str(), 0), fifty);
  EXPECT_EQ(StrExt::Format("{0}", fifty), fifty);
  EXPECT_THROW(StrExt::Format((fifty + "b").c_str(), 0), ArgumentOutOfRangeError);
  EXPECT_EQ(StrExt::Format("{0}", 7), "7");

  // A single width beyond what is left of the 50.
  const std::string wide = "abc{0:" + std::string(48, '0') + "}";
  EXPECT_THROW(StrExt::Format(wide.c_str(), 1), ArgumentOutOfRangeError);
  EXPECT_EQ(StrExt::Format("{0:00}", 7), "07");
}

TEST(StrExtTest, LimitCountsUtf16Units) {
  std::string han, emoji;
  for (int k = 0; k < 50; ++k) han += "\u4E2D";        // one unit, three bytes
  for (int k = 0; k < 25; ++k) emoji += "\U0001F600";  // two units, four bytes
  EXPECT_EQ(StrExt::Format("{0}", han), han);
  EXPECT_EQ(StrExt::Format("{0}", emoji), emoji);
  EXPECT_THROW(StrExt::Format("{0}x", emoji), ArgumentOutOfRangeError);
}

}  // namespace
