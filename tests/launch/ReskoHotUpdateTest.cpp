// The update driver on a package packed by the content build: initialisation per play mode, the version
// request and the manifest update with its retries, in offline play and in host play against a loopback
// resource server.
#include <gtest/gtest.h>

#include "launch/ReskoHotUpdate.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/PackageCore.h"
#include "platform/tasks/Awaiters.h"
#include "resources/FileStreamDecryption.h"
#include "platform/assets/RemotePlay.h"
#include "support/EngineRig.h"
#include "support/ResourceServer.h"
#include "tools/HostPlayFixture.h"
#include "tools/PackageFixture.h"

using namespace platform::engine;
namespace assets = platform::assets;
using assets::AssetSystem;
using assets::PlayMode;
using platform::tasks::Task;
using testing_support::EngineRig;
using testing_support::Fault;
using testing_support::ResourceServer;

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

// Host play: the sample content packed as version "2" into a folder that a loopback resource server serves
// under "/res/2"; the built-in file system is empty, so every bundle comes from the server.
class ReskoHotUpdateHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = testing_support::ContentWithBigBundle(sources_.Path() / "content", 64 * 1024);
    tools::ContentBuildOptions options;
    options.contentFolder = content_;
    options.outputFolder = serverFolder_;
    options.versionOverride = "2";
    auto result = tools::BuildPackage(options);
    ASSERT_TRUE(result.ok) << result.error;
    manifest_ = result.manifest;
    server_ = std::make_unique<ResourceServer>(serverFolder_, "/res/2");
    assets::AssetSystemSettings settings;
    settings.builtinRoot = sources_.Path() / "builtin";
    AssetSystem::Initialize(settings);
    ReskoHotUpdate::hostServerIP = server_->Root();
    ReskoHotUpdate::Instance().Init(PlayMode::Host);
  }
  void TearDown() override { AssetSystem::Destroy(); }

  template <class T>
  void Finish(Task<T>& task) {
    ASSERT_TRUE(rig_.StepUntil([&] { return task.IsDone(); })) << "the task did not end";
    task.Result();
  }
  void RunInitPackage() {
    auto task = platform::tasks::RunRoutine(ReskoHotUpdate::Instance().InitPackage());
    Finish(task);
  }
  void RunVersionAndManifest() {
    auto version = ReskoHotUpdate::Instance().GetStaticVersion();
    Finish(version);
    auto manifest = ReskoHotUpdate::Instance().UpdateManifest();
    Finish(manifest);
  }
  assets::ResourcePackage& Package() { return AssetSystem::GetPackage("DefaultPackage"); }
  assets::detail::RemotePlay& Remote() { return *Package().Core().remote; }

  testing_support::TempDir sources_;
  std::filesystem::path content_;
  std::filesystem::path serverFolder_ = sources_.Path() / "server";
  assets::PackageManifest manifest_;
  // Before the rig: the engine's connections close first, so the server's end does not wait on them.
  std::unique_ptr<ResourceServer> server_;
  EngineRig rig_;
};

TEST_F(ReskoHotUpdateHostTest, BothFileSystemsShareOneDecryptionServiceAndFilesComeFromTheRoot) {
  RunInitPackage();
  EXPECT_EQ(rig_.Texts(LogType::Error), (Lines{"InitPackage Success!"}));
  EXPECT_EQ(Remote().Mode(), PlayMode::Host);
  const std::string file = "DefaultPackage.version";
  EXPECT_EQ(Remote().Addresses(file), (Lines{server_->Root() + "/" + file, server_->Root() + "/" + file}));

  RunVersionAndManifest();
  EXPECT_EQ(ReskoHotUpdate::newPackageVersion, "2");
  EXPECT_EQ(rig_.Texts(LogType::Log), (Lines{"远端最新版本号为: 2", "UpdateManifest Success !"}));
  EXPECT_EQ(Package().PackageVersion(), "2");

  auto downloader = Package().CreateResourceDownloader(10, 3, 60);
  downloader->BeginDownload();
  ASSERT_TRUE(rig_.StepUntil([&] { return downloader->IsDone(); }));
  ASSERT_EQ(downloader->Status(), assets::OperationStatus::Succeeded) << downloader->Error();
  auto* builtin = Package().Core().fileSystem.decryptionServices.get();
  EXPECT_NE(dynamic_cast<FileStreamDecryption*>(builtin), nullptr);
  for (std::uint32_t i = 0; i < manifest_.bundles.size(); ++i) {
    auto source = Remote().Locate(i);
    EXPECT_FALSE(source.path.empty()) << source.error;
    EXPECT_EQ(source.decryption, builtin) << manifest_.bundles[i].bundleName << " comes from the cache";
  }
}

TEST_F(ReskoHotUpdateHostTest, TheRootIsJoinedAsItIsWithASlashAndTheFileName) {
  struct Case {
    std::optional<std::string> root;  // none: the default root
    std::string expected;             // for the file "f"
  };
  const std::string server = server_->Root();
  const std::vector<Case> cases = {
      {std::nullopt, std::string(settings::kTestResourceRoot) + "/f"},
      {server + "/", server + "//f"},
      {"", "/f"},
  };
  for (const auto& c : cases) {
    AssetSystem::Destroy();
    assets::AssetSystemSettings settings;
    settings.builtinRoot = sources_.Path() / "builtin";
    AssetSystem::Initialize(settings);
    ReskoHotUpdate::hostServerIP = c.root.value_or(std::string(settings::kTestResourceRoot));
    RunInitPackage();
    EXPECT_EQ(Remote().Addresses("f"), (Lines{c.expected, c.expected})) << c.expected;
    ReskoHotUpdate::hostServerIP = "http://elsewhere";  // an initialised package does not move
    EXPECT_EQ(Remote().Addresses("f")[0], c.expected);
  }
  // The version request follows the doubled slash to the server.
  AssetSystem::Destroy();
  assets::AssetSystemSettings settings;
  settings.builtinRoot = sources_.Path() / "builtin";
  AssetSystem::Initialize(settings);
  ReskoHotUpdate::hostServerIP = server + "/";
  RunInitPackage();
  auto version = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(version);
  auto requests = server_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/res/2//DefaultPackage.version");
}

TEST_F(ReskoHotUpdateHostTest, AVersionRequestThatFailsAfterASuccessKeepsTheEarlierVersionForTheManifest) {
  RunInitPackage();
  auto first = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(first);
  ASSERT_EQ(ReskoHotUpdate::newPackageVersion, "2");
  server_->SetFault("DefaultPackage.version", Fault::ServerError);
  rig_.ClearLines();
  auto second = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(second);
  EXPECT_EQ(ReskoHotUpdate::newPackageVersion, "2");
  auto errors = rig_.Texts(LogType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(LineWithText(errors[0], "GetStaticVersion:")) << errors[0];
  auto manifest = ReskoHotUpdate::Instance().UpdateManifest();
  Finish(manifest);
  EXPECT_EQ(Package().PackageVersion(), "2");
}

TEST_F(ReskoHotUpdateHostTest, AVersionRequestThatFailsInAFreshRunLeavesNoVersionAndManifestAttemptsRepeat) {
  server_->SetFault("DefaultPackage.version", Fault::NotFound);
  RunInitPackage();
  rig_.ClearLines();
  auto version = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(version);
  EXPECT_FALSE(ReskoHotUpdate::newPackageVersion.has_value());
  auto manifest = ReskoHotUpdate::Instance().UpdateManifest();
  ASSERT_TRUE(rig_.StepUntil([&] { return rig_.Count(LogType::Error) == 3; }));  // the version line, 2 attempts
  EXPECT_FALSE(manifest.IsDone());
  for (std::size_t i = 1; i < 3; ++i) EXPECT_TRUE(LineWithText(rig_.Texts(LogType::Error)[i], "UpdateManifest error:"));
  ReskoHotUpdate::newPackageVersion = "2";  // the next attempt reads it again
  Finish(manifest);
  EXPECT_EQ(Package().PackageVersion(), "2");
}

}  // namespace
