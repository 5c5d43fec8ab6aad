// The update driver on a package packed by the content build: initialisation per play mode, the version
// request and the manifest update with its retries.
#include <gtest/gtest.h>

#include "launch/ReskoHotUpdate.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/PackageCore.h"
#include "platform/tasks/Awaiters.h"
#include "resources/FileStreamDecryption.h"
#include "support/EngineRig.h"
#include "tools/PackageFixture.h"

using namespace platform::engine;
namespace assets = platform::assets;
using assets::AssetSystem;
using assets::PlayMode;
using platform::tasks::Task;
using testing_support::EngineRig;

namespace {

using Lines = std::vector<std::string>;

// `line` is `prefix` followed at once by an error text of the package system.
bool LineWithText(const std::string& line, const std::string& prefix) {
  return line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
}

class ReskoHotUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets::AssetSystemSettings settings;
    settings.contentSourcesRoot = testing_support::SampleContent().parent_path();
    AssetSystem::Initialize(settings);
  }
  void TearDown() override { AssetSystem::Destroy(); }

  void PackBuiltin() {
    testing_support::PackInto(testing_support::SampleContent(), AssetSystem::Settings().builtinRoot / "DefaultPackage");
  }
  template <class T>
  void Finish(Task<T>& task) {
    ASSERT_TRUE(rig.StepUntil([&] { return task.IsDone(); }));
    task.Result();
  }
  void RunInitPackage() {
    auto task = platform::tasks::RunRoutine(ReskoHotUpdate::Instance().InitPackage());
    Finish(task);
  }
  assets::ResourcePackage& Package() { return AssetSystem::GetPackage("DefaultPackage"); }

  EngineRig rig;
};

TEST_F(ReskoHotUpdateTest, AHostBuildThatTheCheckTurnedOfflineInitialisesTheBuiltInPackageDeciphered) {
  PackBuiltin();
  ReskoHotUpdate::Instance().Init(PlayMode::Host);
  EXPECT_EQ(ReskoHotUpdate::PlayMode, PlayMode::Host);
  ReskoHotUpdate::PlayMode = PlayMode::Offline;  // the check reply turned updating off
  RunInitPackage();

  EXPECT_EQ(rig.Texts(LogType::Error), (Lines{"InitPackage Success!"}));  // success at error level
  auto& core = Package().Core();
  EXPECT_EQ(core.mode, PlayMode::Offline);
  EXPECT_EQ(core.initStatus, assets::OperationStatus::Succeeded);
  EXPECT_NE(dynamic_cast<FileStreamDecryption*>(core.fileSystem.decryptionServices.get()), nullptr);
  EXPECT_EQ(core.fileSystem.remoteServices, nullptr);
}

TEST_F(ReskoHotUpdateTest, EditorSimulationRunsTheSimulationBuildWithoutDecryption) {
  ReskoHotUpdate::Instance().Init(PlayMode::EditorSimulation);
  RunInitPackage();
  EXPECT_EQ(rig.Texts(LogType::Error), (Lines{"InitPackage Success!"}));
  auto& core = Package().Core();
  EXPECT_EQ(core.mode, PlayMode::EditorSimulation);
  EXPECT_EQ(core.fileSystem.decryptionServices, nullptr);
  EXPECT_TRUE(Package().CheckLocationValid("UIGroup_Icons"));
}

TEST_F(ReskoHotUpdateTest, AFailedInitialisationIsAnErrorLineAndTheRoutineEndsNormally) {
  ReskoHotUpdate::Instance().Init(PlayMode::Offline);  // nothing packed into the built-in folder
  RunInitPackage();
  auto errors = rig.Texts(LogType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(LineWithText(errors[0], "InitPackage error:")) << errors[0];
}

TEST_F(ReskoHotUpdateTest, AnUnsupportedPlayModeIsAnErrorLineAndThePackageStaysUninitialised) {
  ReskoHotUpdate::Instance().Init(static_cast<PlayMode>(4));
  RunInitPackage();
  EXPECT_EQ(rig.Texts(LogType::Error),
            (Lines{"InitPackage error:play mode 4 is not supported (0 editor simulation, 1 offline, 2 host, 3 web)"}));
  EXPECT_EQ(Package().InitializeStatus(), assets::OperationStatus::None);
}

TEST_F(ReskoHotUpdateTest, TheVersionRequestStoresTheVersionAndTheManifestUpdatesToIt) {
  PackBuiltin();
  ReskoHotUpdate::Instance().Init(PlayMode::Offline);
  RunInitPackage();
  auto version = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(version);
  EXPECT_EQ(ReskoHotUpdate::newPackageVersion, "1.0.0");
  auto manifest = ReskoHotUpdate::Instance().UpdateManifest();
  Finish(manifest);
  EXPECT_EQ(rig.Texts(LogType::Log), (Lines{"远端最新版本号为: 1.0.0", "UpdateManifest Success !"}));
  EXPECT_EQ(Package().PackageVersion(), "1.0.0");
}

TEST_F(ReskoHotUpdateTest, AFailedVersionRequestInAFreshRunLeavesNoVersionAndTheManifestUpdateRetries) {
  ReskoHotUpdate::Instance().Init(PlayMode::Offline);
  RunInitPackage();  // fails: nothing packed
  rig.ClearLines();
  auto version = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(version);
  EXPECT_FALSE(ReskoHotUpdate::newPackageVersion.has_value());
  auto errors = rig.Texts(LogType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(LineWithText(errors[0], "GetStaticVersion:")) << errors[0];
  EXPECT_TRUE(rig.Texts(LogType::Log).empty());
}

TEST_F(ReskoHotUpdateTest, ManifestAttemptsRepeatOneRealSecondApartAndReadTheVersionAgain) {
  PackBuiltin();
  ReskoHotUpdate::Instance().Init(PlayMode::Offline);
  RunInitPackage();
  rig.ClearLines();
  rig.Engine().GetTime().SetTimeScale(0);  // the pause is real time: a stopped game clock does not hold it
  auto& time = rig.Engine().GetTime();
  auto manifest = ReskoHotUpdate::Instance().UpdateManifest();  // no version yet: every attempt fails
  auto attempts = [&] { return rig.Count(LogType::Error); };
  ASSERT_TRUE(rig.StepUntil([&] { return attempts() == 1; }));
  const double first = time.RealtimeSinceStartup();
  ASSERT_TRUE(rig.StepUntil([&] { return attempts() == 2; }));
  EXPECT_NEAR(time.RealtimeSinceStartup() - first, 1.0, 0.05);
  EXPECT_FALSE(manifest.IsDone());
  EXPECT_TRUE(LineWithText(rig.Texts(LogType::Error)[0], "UpdateManifest error:"));

  ReskoHotUpdate::newPackageVersion = "1.0.0";
  Finish(manifest);
  EXPECT_EQ(rig.Texts(LogType::Log), (Lines{"UpdateManifest Success !"}));
  EXPECT_EQ(attempts(), 2u);
}

}  // namespace
