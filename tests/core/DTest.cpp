// The logging facade's routing by build kind and platform, and its null messages.
#include <gtest/gtest.h>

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

}  // namespace
