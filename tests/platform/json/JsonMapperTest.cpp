// The JSON object mapper: fields filled by name, unknown keys passed over, defaults kept for missing keys,
// nested records and lists, and every kind mismatch raised as a MappingError that names the key.
#include <gtest/gtest.h>

#include "platform/json/JsonMapper.h"

using platform::json::JsonMapper;
using platform::json::MappingError;

namespace {

// -1 is used by no JSON text here, so a coordinate that was never filled is easy to tell from one
// that was.
struct Point {
  int x = -1;
  int y = -1;
};

// The defaults are chosen to be recognisable when a key is missing. note starts with a value,
// which separates an explicit null (it becomes nullopt) from an absent key (it stays "default").
struct Sample {
  std::string name = "none";
  bool on = true;
  int count = 7;
  std::int64_t big = 0;
  std::uint8_t small = 0;
  double ratio = 0.5;
  std::optional<std::string> note = "default";
  std::vector<int> list{1};
  Point at;
  std::vector<Point> path;
};

}  // namespace

// A specialisation of platform::json::Fields cannot be declared inside the unnamed namespace, so
// that is closed here and reopened below. It also has to come before the first ToObject<Sample>,
// which would otherwise instantiate the primary template.
template <>
struct platform::json::Fields<Point> : platform::json::FieldsOf<Point> {
  static constexpr auto list = std::tuple{
      JSON_FIELD(x),
      JSON_FIELD(y),
  };
};

template <>
struct platform::json::Fields<Sample> : platform::json::FieldsOf<Sample> {
  static constexpr auto list = std::tuple{
      JSON_FIELD(name), JSON_FIELD(on),   JSON_FIELD(count), JSON_FIELD(big), JSON_FIELD(small),
      JSON_FIELD(ratio), JSON_FIELD(note), JSON_FIELD(list), JSON_FIELD(at), JSON_FIELD(path),
  };
};

namespace {

TEST(JsonMapperTest, FillsEveryNamedFieldOfItsKind) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold (it would round to ...992), so an
  // exact match shows that integers do not pass through floating point. 255 is the largest
  // uint8_t, and the integer 2 is accepted for the double field ratio.
  auto s = JsonMapper::ToObject<Sample>(
      R"({"name":"a&b 中","on":false,"count":-3,"big":9007199254740993,"small":255,"ratio":2,"note":null,)"
      R"("list":[4,5],"at":{"x":1,"y":2},"path":[{"x":3},{"y":4}]})");
  EXPECT_EQ(s.name, "a&b 中");
  EXPECT_FALSE(s.on);
  EXPECT_EQ(s.count, -3);
  EXPECT_EQ(s.big, 9007199254740993);
  EXPECT_EQ(s.small, 255);
  EXPECT_EQ(s.ratio, 2.0);
  EXPECT_EQ(s.note, std::nullopt);
  // The list in the text replaces the default {1}; appending would give {1, 4, 5}.
  EXPECT_EQ(s.list, (std::vector<int>{4, 5}));
  EXPECT_EQ(s.at.x, 1);
  EXPECT_EQ(s.at.y, 2);
  ASSERT_EQ(s.path.size(), 2u);
  EXPECT_EQ(s.path[0].x, 3);
  EXPECT_EQ(s.path[0].y, -1);  // a missing key in a nested record keeps that record's default too
  EXPECT_EQ(s.path[1].y, 4);
}

TEST(JsonMapperTest, MissingKeysKeepTheDefaultsAndUnknownKeysArePassedOver) {
  // The value of an unknown key is skipped whole, however deeply nested. Names match by exact
  // case, so "Name" counts as unknown and name keeps "none".
  auto s = JsonMapper::ToObject<Sample>(R"({"count":9,"extra":{"deep":[1,"x",null]},"Name":"case differs"})");
  EXPECT_EQ(s.count, 9);
  EXPECT_EQ(s.name, "none");
  EXPECT_TRUE(s.on);
  EXPECT_EQ(s.note, "default");
  EXPECT_EQ(s.list, std::vector<int>{1});
  EXPECT_EQ(s.at.x, -1);
}

TEST(JsonMapperTest, FillLeavesWhatTheTextDoesNotName) {
  Sample s;
  // 40 differs from the default 7, so keeping it shows that Fill writes into the object as it
  // stands and does not reset it first.
  s.count = 40;
  JsonMapper::Fill(R"({"name":"x"})", s);
  EXPECT_EQ(s.name, "x");
  EXPECT_EQ(s.count, 40);
}

struct Mismatch {
  const char* name;
  const char* text;
  const char* message;  // what() holds this
  // Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
  friend void PrintTo(const Mismatch& c, std::ostream* os) { *os << c.name; }
};

class JsonMapperMismatchTest : public ::testing::TestWithParam<Mismatch> {};

TEST_P(JsonMapperMismatchTest, RaisesAMappingErrorNamingTheKey) {
  try {
    (void)JsonMapper::ToObject<Sample>(GetParam().text);
    FAIL() << "no error";
  } catch (const MappingError& e) {
    // A substring is enough, so an entry in the table may leave off the end of a message.
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// "NumberPastADouble" follows JSON grammar, but 1e999 overflows a double and is reported as a
// parse failure. The 32-bit cases lie one step outside the range. Paths count items from zero: in
// [{},{"x":"1"}] the first record is fine and the second one fails, hence path[1].x.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonMapperMismatchTest,
    ::testing::Values(Mismatch{"NotJson", "<html>proxy</html>", "not JSON"},
                      Mismatch{"Empty", "", "not JSON"},
                      Mismatch{"TrailingGarbage", R"({"count":1} x)", "not JSON"},
                      Mismatch{"NumberPastADouble", R"({"ratio":1e999})", "not JSON"},
                      Mismatch{"AnArray", "[1]", "expected a JSON object, got an array"},
                      Mismatch{"StringForInteger", R"({"count":"5"})", "count: expected an integer, got a string"},
                      Mismatch{"FractionForInteger", R"({"count":1.5})", "count: expected an integer"},
                      Mismatch{"NullForInteger", R"({"count":null})", "count: expected an integer, got null"},
                      Mismatch{"PastInt32", R"({"count":2147483648})", "count: 2147483648 does not fit"},
                      Mismatch{"BelowInt32", R"({"count":-2147483649})", "count: -2147483649 does not fit"},
                      Mismatch{"NegativeForUnsigned", R"({"small":-1})", "small: -1 does not fit"},
                      Mismatch{"IntegerForBool", R"({"on":1})", "on: expected true or false, got an integer"},
                      Mismatch{"NullForBool", R"({"on":null})", "on: expected true or false, got null"},
                      Mismatch{"NumberForString", R"({"name":5})", "name: expected a string, got an integer"},
                      Mismatch{"NullForString", R"({"name":null})", "name: expected a string, got null"},
                      Mismatch{"StringForNumber", R"({"ratio":"1"})", "ratio: expected a number"},
                      Mismatch{"WrongKindInOptional", R"({"note":3})", "note: expected a string"},
                      Mismatch{"ObjectForList", R"({"list":{}})", "list: expected an array, got an object"},
                      Mismatch{"ListItem", R"({"list":[1,true]})", "list[1]: expected an integer, got a boolean"},
                      Mismatch{"NestedKey", R"({"path":[{},{"x":"1"}]})", "path[1].x: expected an integer"},
                      Mismatch{"ListForRecord", R"({"at":[]})", "at: expected an object, got an array"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonMapperTest, TheExtremesOfAnIntegerFit) {
  // The counterpart of the PastInt32 and BelowInt32 cases: the limits themselves are accepted, as
  // is 0 for an unsigned field.
  auto s = JsonMapper::ToObject<Sample>(R"({"count":-2147483648,"small":0})");
  EXPECT_EQ(s.count, INT32_MIN);
  EXPECT_EQ(JsonMapper::ToObject<Sample>(R"({"count":2147483647})").count, INT32_MAX);
}

}  // namespace
