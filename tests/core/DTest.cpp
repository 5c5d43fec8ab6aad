// The logging facade's routing by build kind and platform, and its null messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/D.h"
#include "core/DebugManager.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;
using testing_support::RigOptions;

namespace {

RigOptions On(RuntimePlatform p) {
  RigOptions o;
  o.platform = p;
  return o;
}

using Lines = std::vector<std::string>;

TEST(DTest, ReleaseWritesOnlyErrorsToTheEngineErrorLog) {
  EngineRig rig(On(RuntimePlatform::Android));
  D::Log("plain");
  D::LogWarning("warn");
  D::LogError("X");
  ASSERT_EQ(rig.Lines().size(), 1u);
  EXPECT_EQ(rig.Lines()[0].type, LogType::Error);
  EXPECT_EQ(rig.Lines()[0].text, "X");
  EXPECT_TRUE(DebugManager::errorInfoList.empty());
}

TEST(DTest, DebugOnDesktopWritesEveryLineToTheEngineLogAtItsLevel) {
  EngineRig rig;
  AOTConst::debugMode = true;
  D::Log("A");
  D::LogWarning(42);
  D::LogError(1.5);
  ASSERT_EQ(rig.Lines().size(), 3u);
  EXPECT_EQ(rig.Texts(LogType::Log), Lines{"A"});
  EXPECT_EQ(rig.Texts(LogType::Warning), Lines{"42"});
  EXPECT_EQ(rig.Texts(LogType::Error), Lines{"1.5"});
  EXPECT_TRUE(DebugManager::errorInfoList.empty());
}

TEST(DTest, DebugOnMobileKeepsPlainLinesOnTheConsoleAndErrorsOnBoth) {
  for (auto platform : {RuntimePlatform::Android, RuntimePlatform::IPhonePlayer}) {
    DebugManager::errorInfoList.clear();
    EngineRig rig(On(platform));
    AOTConst::debugMode = true;
    D::Log("A");
    D::LogWarning("W");
    EXPECT_TRUE(rig.Lines().empty());
    D::LogError("E");
    EXPECT_EQ(rig.Texts(LogType::Error), Lines{"E"});
    EXPECT_EQ(rig.Lines().size(), 1u);
    EXPECT_EQ(DebugManager::errorInfoList, (Lines{"E", "W", "A"}));
  }
}

TEST(DTest, ThePlatformAndTheSwitchAreReadOnEveryCall) {
  EngineRig rig;
  D::Log("before");
  AOTConst::debugMode = true;
  D::Log("desktop");
  rig.Engine().App().platform = RuntimePlatform::Android;
  D::Log("phone");
  EXPECT_EQ(rig.Texts(LogType::Log), Lines{"desktop"});
  EXPECT_EQ(DebugManager::errorInfoList, Lines{"phone"});
}

TEST(DTest, ANullMessageIsANullReferenceErrorExceptWhereTheLineIsDropped) {
  EngineRig rig;
  const char* none = nullptr;
  EXPECT_NO_THROW(D::Log(none));
  EXPECT_NO_THROW(D::LogWarning(none));
  EXPECT_THROW(D::LogError(none), NullReferenceError);
  EXPECT_THROW(D::LogError(std::optional<int>()), NullReferenceError);
  AOTConst::debugMode = true;
  EXPECT_THROW(D::Log(none), NullReferenceError);
  EXPECT_THROW(D::LogWarning(nullptr), NullReferenceError);
  EXPECT_TRUE(rig.Lines().empty());
}

struct Point {
  int x, y;
  friend std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
};

TEST(DTest, AnyValueIsLoggedByItsOwnTextUnchanged) {
  EngineRig rig;
  D::LogError(Point{1, 2});
  D::LogError(true);
  D::LogError(std::string("  spaced  "));
  D::LogError(std::runtime_error("boom"));
  EXPECT_EQ(rig.Texts(LogType::Error), (Lines{"(1, 2)", "True", "  spaced  ", "runtime_error: boom"}));
}

TEST(DTest, NumbersAreWrittenAsTheClassLibraryWritesThem) {
  EngineRig rig;
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { D::LogError(std::int8_t{-5}); }, "-5"},
      {[] { D::LogError(std::uint8_t{200}); }, "200"},
      {[] { D::LogError(std::int16_t{-32768}); }, "-32768"},
      {[] { D::LogError(std::uint64_t{18446744073709551615u}); }, "18446744073709551615"},
      {[] { D::LogError(std::numeric_limits<std::int64_t>::min()); }, "-9223372036854775808"},
      {[] { D::LogError(1.0 / 3); }, "0.3333333333333333"},
      {[] { D::LogError(1.0f / 3); }, "0.33333334"},
      {[] { D::LogError(1.5); }, "1.5"},
      {[] { D::LogError(-60.0); }, "-60"},
      {[] { D::LogError(1e20); }, "1E+20"},
      {[] { D::LogError(1e-7); }, "1E-07"},
      {[] { D::LogError(1e15); }, "1E+15"},
      {[] { D::LogError(1e14); }, "100000000000000"},
      {[] { D::LogError(9007199254740992.0); }, "9007199254740992"},
      {[] { D::LogError(123456789012345680.0); }, "1.2345678901234568E+17"},
      {[] { D::LogError(0.0001); }, "0.0001"},
      {[] { D::LogError(0.00001); }, "1E-05"},
      {[] { D::LogError(0.000123); }, "0.000123"},
      {[] { D::LogError(std::numeric_limits<double>::max()); }, "1.7976931348623157E+308"},
      {[] { D::LogError(std::numeric_limits<double>::denorm_min()); }, "5E-324"},
      {[] { D::LogError(std::numeric_limits<float>::max()); }, "3.4028235E+38"},
      {[] { D::LogError(1e7f); }, "1E+07"},
      {[] { D::LogError(16777216.0f); }, "16777216"},
      {[] { D::LogError(-0.0); }, "-0"},
      {[] { D::LogError(0.0f); }, "0"},
      {[] { D::LogError(std::nan("")); }, "NaN"},
      {[] { D::LogError(std::numeric_limits<double>::infinity()); }, "Infinity"},
      {[] { D::LogError(-std::numeric_limits<float>::infinity()); }, "-Infinity"},
      {[] { D::LogError(false); }, "False"},
      {[] { D::LogError('A'); }, "A"},
  };
  Lines expected;
  for (auto& [log, text] : cases) {
    log();
    expected.push_back(text);
  }
  EXPECT_EQ(rig.Texts(LogType::Error), expected);
}

}  // namespace
