// The Android host bridge: fixed identifiers by build kind, the activity lookup kept after its first success,
// and "GetJo:null" with an error to the caller while the lookup fails.
#include <gtest/gtest.h>

#include "LauncherSettings.h"
#include "core/AOTConst.h"
#include "core/SDKUtils.h"
#include "platform/engine/Errors.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using namespace platform::host;
using testing_support::EngineRig;

namespace {

class SDKUtilsTest : public ::testing::Test {
 protected:
  // Registers a host whose activity answers the three methods.
  void InstallHost() {
    auto host = std::make_unique<LocalHost>();
    activity = std::make_shared<LocalObject>();
    activity->On("GetPfid", [](auto&) { return std::string("pf-host"); })
        .On("GetChid", [](auto&) { return std::string("ch-host"); })
        .On("GetMyConfig", [](const std::vector<std::string>& a) { return a.at(0) + ":" + a.at(1); });
    player = &host->Class(kPlayerClass);
    player->SetStatic("currentActivity", activity);
    Bridge::SetHost(std::move(host));
  }
  void TearDown() override { Bridge::SetHost(nullptr); }

  EngineRig rig;
  std::shared_ptr<LocalObject> activity;
  LocalClass* player = nullptr;
};

TEST_F(SDKUtilsTest, ReleaseBuildAsksTheHostAndLooksTheActivityUpOnce) {
  InstallHost();
  EXPECT_EQ(SDKUtils::GetPfid(), "pf-host");
  EXPECT_EQ(SDKUtils::GetChid(), "ch-host");
  EXPECT_EQ(SDKUtils::GetMyConfig("sdk.xml", "appId"), "sdk.xml:appId");
  EXPECT_EQ(player->Reads(), 1);
  EXPECT_EQ(activity->Calls(), 3);
  EXPECT_TRUE(rig.Lines().empty());
}

TEST_F(SDKUtilsTest, TestBuildFixesOnlyThePlatformIdentifier) {
  InstallHost();
  AOTConst::testApk = true;
  EXPECT_EQ(SDKUtils::GetPfid(), "71bqr");
  EXPECT_EQ(player->Reads(), 0);
  EXPECT_EQ(SDKUtils::GetChid(), "ch-host");
  EXPECT_EQ(SDKUtils::GetMyConfig("x", "y"), "x:y");
}

TEST_F(SDKUtilsTest, DebugBuildNeverTouchesTheHost) {
  AOTConst::debugMode = true;
  EXPECT_EQ(SDKUtils::GetPfid(), "tovex");
  EXPECT_EQ(SDKUtils::GetChid(), "1");
  EXPECT_EQ(SDKUtils::GetMyConfig("any", "thing"), std::string(settings::kSdkConfigServer));
  AOTConst::testApk = true;
  EXPECT_EQ(SDKUtils::GetPfid(), "71bqr");
  EXPECT_EQ(SDKUtils::GetChid(), "1");
  EXPECT_TRUE(rig.Lines().empty());  // no lookup, so no "GetJo:null" without a host
}

TEST_F(SDKUtilsTest, FailedLookupLogsAndRaisesOnEveryCallUntilAHostAppears) {
  EXPECT_THROW(SDKUtils::GetPfid(), NullReferenceError);
  EXPECT_THROW(SDKUtils::GetChid(), NullReferenceError);
  ASSERT_EQ(rig.Texts(LogType::Log), (std::vector<std::string>{"GetJo:null", "GetJo:null"}));
  EXPECT_EQ(rig.Lines().size(), 2u);

  InstallHost();
  EXPECT_EQ(SDKUtils::GetPfid(), "pf-host");
  Bridge::SetHost(nullptr);  // kept: no new lookup
  EXPECT_EQ(SDKUtils::GetChid(), "ch-host");
  EXPECT_EQ(rig.Lines().size(), 2u);
}

TEST_F(SDKUtilsTest, ALookupYieldingNoObjectIsSilentButStillAnError) {
  auto host = std::make_unique<LocalHost>();
  host->Class(kPlayerClass).SetStatic("currentActivity", nullptr);
  Bridge::SetHost(std::move(host));
  EXPECT_THROW(SDKUtils::GetPfid(), NullReferenceError);
  EXPECT_TRUE(rig.Lines().empty());
}

TEST_F(SDKUtilsTest, AHostMethodsErrorReachesTheCaller) {
  InstallHost();
  activity->On("GetChid", [](auto&) -> std::string { throw HostError("java.lang.IllegalStateException"); });
  EXPECT_THROW(SDKUtils::GetChid(), HostError);
}

TEST_F(SDKUtilsTest, PostWebIsTheReleaseServerInEveryBuild) {
  const std::string release(settings::kReleaseCheckServer);
  EXPECT_EQ(SDKUtils::GetPostWeb(), release);
  AOTConst::debugMode = AOTConst::testApk = true;
  EXPECT_EQ(SDKUtils::GetPostWeb(), release);
  EXPECT_EQ(SDKUtils::IOSCfgKey, "PelkSDKParams");
}

}  // namespace
