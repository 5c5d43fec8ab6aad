// Static configuration: the game version from the built-in text asset, the per-build check server and its
// log line, the metadata assembly list and the network questions.
#include <gtest/gtest.h>

#include <fstream>

#include "LauncherSettings.h"
#include "core/AOTConst.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

namespace {

const std::string kRelease(settings::kReleaseCheckServer);
const std::string kTest(settings::kTestCheckServer);
const std::string kDebug(settings::kDebugCheckServer);

struct VersionCase {
  const char* name;
  std::optional<std::string> fileText;  // none: no asset
  std::string expected;
  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class GameVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GameVersionTest, IsTheAssetsWholeTextOrOnePointZeroWithoutIt) {
  EngineRig rig;
  if (GetParam().fileText) std::ofstream(rig.BuiltinPath() / "gameVersion.txt", std::ios::binary) << *GetParam().fileText;
  EXPECT_EQ(AOTConst::gameVersion.Get(), GetParam().expected);
  // Read once: a later change of the asset is not seen.
  std::ofstream(rig.BuiltinPath() / "gameVersion.txt", std::ios::binary) << "9.9";
  EXPECT_EQ(AOTConst::gameVersion.Get(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameVersionTest,
                         ::testing::Values(VersionCase{"LineBreakKept", "1.2.3\n", "1.2.3\n"},
                                           VersionCase{"EmptyStaysEmpty", "", ""},
                                           VersionCase{"Absent", std::nullopt, "1.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AOTConstTest, GameVersionCanBeAssignedLikeAField) {
  EngineRig rig;
  AOTConst::gameVersion = "2.0";
  EXPECT_TRUE(AOTConst::gameVersion == "2.0");
}

TEST(AOTConstTest, DefaultsAreReleaseWithTheSettingsNames) {
  EXPECT_FALSE(AOTConst::debugMode);
  EXPECT_FALSE(AOTConst::testApk);
  EXPECT_EQ(AOTConst::startGo, "GameApp");
  EXPECT_EQ(AOTConst::strSplit, "*.*");
  EXPECT_EQ(AOTConst::hotdllName, std::string(settings::kHotDllName));
  const auto& names = AOTConst::AOTMetaAssemblyNames();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], std::string(settings::kMetaAssemblyCore));
  EXPECT_EQ(names[3], std::string(settings::kMetaAssemblyTasks));
  EXPECT_EQ(&AOTConst::AOTMetaAssemblyNames(), &names);
}

struct ServerCase {
  const char* name;
  bool debugMode;
  bool testApk;
  std::optional<int> isLocalServer;
  std::string expected;
  friend void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }
};

class PostWebTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(PostWebTest, PicksTheBuildsServerAndWritesOneErrorLine) {
  EngineRig rig;
  const auto& c = GetParam();
  AOTConst::debugMode = c.debugMode;
  AOTConst::testApk = c.testApk;
  if (c.isLocalServer) rig.Engine().Prefs().SetInt("isLocalServer", *c.isLocalServer);
  EXPECT_EQ(AOTConst::postWeb(), c.expected);
  // Desktop: the line reaches the engine's error log only.
  EXPECT_EQ(rig.Texts(LogType::Error), std::vector<std::string>{"get postWeb:" + c.expected});
  EXPECT_EQ(rig.Lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, PostWebTest,
    ::testing::Values(ServerCase{"Release", false, false, std::nullopt, kRelease},
                      ServerCase{"Test", false, true, std::nullopt, kTest},
                      ServerCase{"TestWinsOverDebug", true, true, 2, kTest},
                      ServerCase{"DebugKeyAbsent", true, false, std::nullopt, kDebug},
                      ServerCase{"DebugLocalZero", true, false, 0, kDebug},
                      ServerCase{"DebugLocalOne", true, false, 1, kTest},
                      ServerCase{"DebugLocalTwo", true, false, 2, kRelease},
                      ServerCase{"DebugLocalMinusOne", true, false, -1, kRelease},
                      ServerCase{"ReleaseIgnoresThePreference", false, false, 1, kRelease}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AOTConstTest, EveryReadWritesItsLineAndFollowsASwitchToDebug) {
  EngineRig rig;
  AOTConst::postWeb();
  AOTConst::postWeb();
  AOTConst::debugMode = true;
  AOTConst::postWeb();
  EXPECT_EQ(rig.Texts(LogType::Error), (std::vector<std::string>{"get postWeb:" + kRelease, "get postWeb:" + kRelease,
                                                                 "get postWeb:" + kDebug}));
}

TEST(AOTConstTest, EachBuildsCheckServerCanBePointedElsewhere) {
  EngineRig rig;
  AOTConst::releaseCheckServer = "http://127.0.0.1:1";
  AOTConst::testCheckServer = "http://127.0.0.1:2";
  AOTConst::debugCheckServer = "http://127.0.0.1:3";
  EXPECT_EQ(AOTConst::postWeb(), "http://127.0.0.1:1");
  AOTConst::debugMode = true;
  EXPECT_EQ(AOTConst::postWeb(), "http://127.0.0.1:3");
  rig.Engine().Prefs().SetInt("isLocalServer", 1);
  EXPECT_EQ(AOTConst::postWeb(), "http://127.0.0.1:2");
  AOTConst::testApk = true;
  EXPECT_EQ(AOTConst::postWeb(), "http://127.0.0.1:2");
  EXPECT_EQ(rig.Texts(LogType::Error).back(), "get postWeb:http://127.0.0.1:2");
}

TEST(AOTConstTest, PostServerPathIsTheDebugChoiceInAnyBuild) {
  EngineRig rig;
  EXPECT_EQ(AOTConst::PostServerPath(), kDebug);
  rig.Engine().Prefs().SetInt("isLocalServer", 1);
  EXPECT_EQ(AOTConst::PostServerPath(), kTest);
  EXPECT_TRUE(rig.Lines().empty());
}

TEST(AOTConstTest, NetworkQuestionsFollowTheReachability) {
  EngineRig rig;
  auto& app = rig.Engine().App();
  app.internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  EXPECT_TRUE(AOTConst::NetAvailable());
  EXPECT_TRUE(AOTConst::IsWifi());
  app.internetReachability = NetworkReachability::ReachableViaCarrierDataNetwork;
  EXPECT_TRUE(AOTConst::NetAvailable());
  EXPECT_FALSE(AOTConst::IsWifi());
  app.internetReachability = NetworkReachability::NotReachable;
  EXPECT_FALSE(AOTConst::NetAvailable());
  EXPECT_FALSE(AOTConst::IsWifi());
}

}  // namespace
