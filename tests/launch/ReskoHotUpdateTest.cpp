// The update driver on a package packed by the content build: initialisation per play mode, the version
// request and the manifest update with its retries, in offline play and in host play against a loopback
// resource server.
#include <gtest/gtest.h>

#include "launch/ReskoHotUpdate.h"

#include <fstream>

#include "fakes/FakeSystemFonts.h"
#include "launch/UIUpdate.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/PackageCore.h"
#include "platform/engine/Errors.h"
#include "platform/tasks/Awaiters.h"
#include "platform/ui/UIPackage.h"
#include "resources/FileStreamDecryption.h"
#include "platform/assets/RemotePlay.h"
#include "support/EngineRig.h"
#include "support/ResourceServer.h"
#include "support/HostPlayFixture.h"
#include "support/PackageFixture.h"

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
  // The comparison of lengths is strict, so a line that is just the prefix fails: some text has to
  // follow it. The length is tested first, which also keeps a short line from matching.
  return line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
}

// The tests here drive the built-in package on local files alone. `rig` is a member, so the engine
// exists before SetUp initialises the asset system and is destroyed after TearDown has taken it
// down. No package is created beforehand, so InitPackage has to provide "DefaultPackage" itself;
// the host fixture below covers the case where it already exists.
class ReskoHotUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets::AssetSystemSettings settings;
    // For a test that packs nothing, such as the editor simulation, this setting is the fixture's
    // one pointer to the sample content.
    settings.contentSourcesRoot = testing_support::SampleContent().parent_path();
    AssetSystem::Initialize(settings);
  }
  void TearDown() override { AssetSystem::Destroy(); }

  // Call this before RunInitPackage. Tests that leave it out use the unpacked built-in folder as
  // their failure case. The folder name has to equal the package name that `Package()` looks up.
  void PackBuiltin() {
    testing_support::PackInto(testing_support::SampleContent(), AssetSystem::Settings().builtinRoot / "DefaultPackage");
  }
  // Steps the engine until the task ends, then reads the result so that an exception held by the
  // task surfaces in the test. A failed ASSERT leaves this helper but not the calling test.
  template <class T>
  void Finish(Task<T>& task) {
    ASSERT_TRUE(rig.StepUntil([&] { return task.IsDone(); }));
    task.Result();
  }
  // InitPackage is a routine, not a task, so RunRoutine wraps it to make it something Finish can
  // wait for. A failed initialisation does not throw here; it shows as an error line.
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
  // Init has already stored Host. InitPackage reads the static field when it runs, so the
  // overwritten value decides the mode and the package ends up Offline.
  ReskoHotUpdate::PlayMode = PlayMode::Offline;  // the check reply turned updating off
  RunInitPackage();

  EXPECT_EQ(rig.Texts(LogType::Error), (Lines{"InitPackage Success!"}));  // success at error level
  auto& core = Package().Core();
  EXPECT_EQ(core.mode, PlayMode::Offline);
  EXPECT_EQ(core.initStatus, assets::OperationStatus::Succeeded);
  // The cast gives null both for a missing service and for one of another class, so one comparison
  // covers the two cases.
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
  // The location is valid straight after initialisation: in this mode the test needs neither a
  // version request nor a manifest update first.
  EXPECT_TRUE(Package().CheckLocationValid("UIGroup_Icons"));
}

TEST_F(ReskoHotUpdateTest, AFailedInitialisationIsAnErrorLineAndTheRoutineEndsNormally) {
  ReskoHotUpdate::Instance().Init(PlayMode::Offline);  // nothing packed into the built-in folder
  RunInitPackage();
  auto errors = rig.Texts(LogType::Error);
  // A fatal assertion, because the next line reads `errors[0]`, which does not exist in an empty
  // list.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(LineWithText(errors[0], "InitPackage error:")) << errors[0];
}

TEST_F(ReskoHotUpdateTest, AnUnsupportedPlayModeIsAnErrorLineAndThePackageStaysUninitialised) {
  // The enumeration's modes run from 0 to 3, as the message below lists them, so 4 is the first
  // value past the end.
  ReskoHotUpdate::Instance().Init(static_cast<PlayMode>(4));
  RunInitPackage();
  EXPECT_EQ(rig.Texts(LogType::Error),
            (Lines{"InitPackage error:play mode 4 is not supported (0 editor simulation, 1 offline, 2 host, 3 web)"}));
  // The status is None, not a failed one: the mode is refused before the package's own
  // initialisation leaves any mark on it.
  EXPECT_EQ(Package().InitializeStatus(), assets::OperationStatus::None);
}

TEST_F(ReskoHotUpdateTest, TheVersionRequestStoresTheVersionAndTheManifestUpdatesToIt) {
  PackBuiltin();
  ReskoHotUpdate::Instance().Init(PlayMode::Offline);
  RunInitPackage();
  auto version = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(version);
  // The static field is the link between the two steps. GetStaticVersion writes it and
  // UpdateManifest reads it; nothing is passed as an argument.
  EXPECT_EQ(ReskoHotUpdate::newPackageVersion, "1.0.0");
  auto manifest = ReskoHotUpdate::Instance().UpdateManifest();
  Finish(manifest);
  // The lines were not cleared after initialisation, so the exact list also shows that InitPackage
  // writes nothing at log level.
  EXPECT_EQ(rig.Texts(LogType::Log), (Lines{"远端最新版本号为: 1.0.0", "UpdateManifest Success !"}));
  EXPECT_EQ(Package().PackageVersion(), "1.0.0");
}

TEST_F(ReskoHotUpdateTest, AFailedVersionRequestInAFreshRunLeavesNoVersionAndTheManifestUpdateRetries) {
  ReskoHotUpdate::Instance().Init(PlayMode::Offline);
  RunInitPackage();  // fails: nothing packed
  // Drops the line of the failed initialisation, so that the count of one further down belongs to
  // the version request alone.
  rig.ClearLines();
  auto version = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(version);
  // The field is static and outlives a test. When the tests share a process, this also depends on
  // a version stored by an earlier test being gone by now.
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
  // StepUntil stops as soon as the first error line is there, so the clock read next marks the end
  // of the first attempt.
  ASSERT_TRUE(rig.StepUntil([&] { return attempts() == 1; }));
  const double first = time.RealtimeSinceStartup();
  ASSERT_TRUE(rig.StepUntil([&] { return attempts() == 2; }));
  // The gap is taken between two error lines. The tolerance of 0.05 seconds leaves room for
  // attempts that begin on a frame and not at the precise moment.
  EXPECT_NEAR(time.RealtimeSinceStartup() - first, 1.0, 0.05);
  EXPECT_FALSE(manifest.IsDone());
  EXPECT_TRUE(LineWithText(rig.Texts(LogType::Error)[0], "UpdateManifest error:"));

  // Set while the task is still waiting between attempts. The third attempt reads the field afresh
  // and succeeds, which is why the error count stays at 2 below.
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
    // The added bundle is 64 * 1024 = 65536 bytes, which keeps the whole package under 1 MiB; the
    // confirmation tests rely on that when they expect a size of 0.00.
    content_ = testing_support::ContentWithBigBundle(sources_.Path() / "content", 64 * 1024);
    tools::ContentBuildOptions options;
    options.contentFolder = content_;
    options.outputFolder = serverFolder_;
    options.versionOverride = "2";
    auto result = tools::BuildPackage(options);
    // A failed ASSERT ends this SetUp early, and the test body is then not run. A derived SetUp
    // has to look for the failure itself.
    ASSERT_TRUE(result.ok) << result.error;
    // Kept as the record of what was built: tests take the number, names and sizes of the bundles
    // from it instead of fixed figures.
    manifest_ = result.manifest;
    server_ = std::make_unique<ResourceServer>(serverFolder_, "/res/2");
    assets::AssetSystemSettings settings;
    settings.builtinRoot = sources_.Path() / "builtin";
    AssetSystem::Initialize(settings);
    AssetSystem::SetDefaultPackage(AssetSystem::CreatePackage("DefaultPackage"));  // as the start-up road does
    // The root has to be set before InitPackage runs, because an initialised package keeps the one
    // it was given.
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
  // Needs an initialised package. The version comes first, since UpdateManifest without a version
  // fails and repeats its attempts instead of ending.
  void RunVersionAndManifest() {
    auto version = ReskoHotUpdate::Instance().GetStaticVersion();
    Finish(version);
    auto manifest = ReskoHotUpdate::Instance().UpdateManifest();
    Finish(manifest);
  }
  assets::ResourcePackage& Package() { return AssetSystem::GetPackage("DefaultPackage"); }
  // Follows a pointer that belongs to the initialised package, so call it only after
  // RunInitPackage in host or web play.
  assets::detail::RemotePlay& Remote() { return *Package().Core().remote; }

  // Declared first for two reasons: the initialiser of `serverFolder_` uses it, and members are
  // destroyed in reverse order, so the folder is removed only after the rig and the server are
  // gone.
  testing_support::TempDir sources_;
  std::filesystem::path content_;
  std::filesystem::path serverFolder_ = sources_.Path() / "server";
  assets::PackageManifest manifest_;
  // Before the rig: the engine's connections close first, so the server's end does not wait on them.
  std::unique_ptr<ResourceServer> server_;
  // The shipped built-in resources, for the update window's interface package.
  EngineRig rig_{{.builtinResources = LAUNCHER_SOURCE_DIR "/content/builtin"}};
};

TEST_F(ReskoHotUpdateHostTest, BothFileSystemsShareOneDecryptionServiceAndFilesComeFromTheRoot) {
  RunInitPackage();
  EXPECT_EQ(rig_.Texts(LogType::Error), (Lines{"InitPackage Success!"}));
  EXPECT_EQ(Remote().Mode(), PlayMode::Host);
  const std::string file = "DefaultPackage.version";
  // The list holds the same address twice: the driver has one root and gives it for both places a
  // file can be fetched from.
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
    // The download above has succeeded, so each bundle of the built manifest must have a place on
    // disk. The index `i` is the bundle's position in that manifest.
    EXPECT_FALSE(source.path.empty()) << source.error;
    // Compares pointers, not classes: the cache has to use the very object held by the built-in
    // file system. A second FileStreamDecryption would fail here.
    EXPECT_EQ(source.decryption, builtin) << manifest_.bundles[i].bundleName << " comes from the cache";
  }
}

TEST_F(ReskoHotUpdateHostTest, TheRootIsJoinedAsItIsWithASlashAndTheFileName) {
  struct Case {
    std::optional<std::string> root;  // none: the default root
    std::string expected;             // for the file "f"
  };
  const std::string server = server_->Root();
  // Nothing is trimmed or added besides one slash. A root that already ends in a slash gives two
  // in a row, and an empty root gives "/f".
  const std::vector<Case> cases = {
      {std::nullopt, std::string(settings::kTestResourceRoot) + "/f"},
      {server + "/", server + "//f"},
      {"", "/f"},
  };
  for (const auto& c : cases) {
    // An initialised package keeps its root, so each case needs a new asset system. The Host mode
    // set by SetUp stays in force, as Init is not called again.
    AssetSystem::Destroy();
    assets::AssetSystemSettings settings;
    settings.builtinRoot = sources_.Path() / "builtin";
    AssetSystem::Initialize(settings);
    ReskoHotUpdate::hostServerIP = c.root.value_or(std::string(settings::kTestResourceRoot));
    RunInitPackage();
    EXPECT_EQ(Remote().Addresses("f"), (Lines{c.expected, c.expected})) << c.expected;
    // Changes the static field after initialisation; the address read next must still be built
    // from the case's own root.
    ReskoHotUpdate::hostServerIP = "http://elsewhere";  // an initialised package does not move
    EXPECT_EQ(Remote().Addresses("f")[0], c.expected);
  }
  // The version request follows the doubled slash to the server.
  AssetSystem::Destroy();
  assets::AssetSystemSettings settings;
  settings.builtinRoot = sources_.Path() / "builtin";
  AssetSystem::Initialize(settings);
  // The server answers under "/res/2", so this root ends in "/res/2/" and the joining slash makes
  // the path "/res/2//DefaultPackage.version".
  ReskoHotUpdate::hostServerIP = server + "/";
  RunInitPackage();
  auto version = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(version);
  auto requests = server_->Requests();
  // Fatal, since `back()` on an empty list is undefined.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/res/2//DefaultPackage.version");
}

TEST_F(ReskoHotUpdateHostTest, WebPlayFetchesFromTheWebServerWithoutDecryptionAndWithTheWebCacheOn) {
  ResourceServer web(serverFolder_, "/web/DefaultPackage");
  AssetSystem::Destroy();
  assets::AssetSystemSettings settings;
  settings.builtinRoot = sources_.Path() / "builtin";
  // Cuts "/DefaultPackage" off the end, so the setting stops at "/web". The requests still arrive
  // under "/web/DefaultPackage", which shows that the package name is appended to the root.
  settings.webServerRoot = web.Root().substr(0, web.Root().size() - std::string("/DefaultPackage").size());
  AssetSystem::Initialize(settings);
  ReskoHotUpdate::Instance().Init(PlayMode::Web);
  RunInitPackage();
  EXPECT_EQ(rig_.Texts(LogType::Error), (Lines{"InitPackage Success!"}));
  auto& fileSystem = Package().Core().fileSystem;
  EXPECT_EQ(Remote().Mode(), PlayMode::Web);
  EXPECT_EQ(fileSystem.webDecryptionServices, nullptr);
  EXPECT_EQ(fileSystem.decryptionServices, nullptr);
  EXPECT_FALSE(fileSystem.disableWebCache);
  RunVersionAndManifest();
  EXPECT_EQ(Package().PackageVersion(), "2");
  EXPECT_EQ(web.Count("DefaultPackage.version"), 1u);
  // `hostServerIP` still points at the other server, so a count of 0 shows that web play does not
  // use that root at all.
  EXPECT_EQ(server_->Requests().size(), 0u);
}

TEST_F(ReskoHotUpdateHostTest, AVersionRequestThatFailsAfterASuccessKeepsTheEarlierVersionForTheManifest) {
  RunInitPackage();
  auto first = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(first);
  ASSERT_EQ(ReskoHotUpdate::newPackageVersion, "2");
  // The fault is set after the first success and covers the version file alone. The manifest is
  // still served, so the update at the end can succeed with the kept version.
  server_->SetFault("DefaultPackage.version", Fault::ServerError);
  rig_.ClearLines();
  auto second = ReskoHotUpdate::Instance().GetStaticVersion();
  Finish(second);
  // A failed request leaves the static field untouched instead of emptying it, so UpdateManifest
  // still finds "2".
  EXPECT_EQ(ReskoHotUpdate::newPackageVersion, "2");
  auto errors = rig_.Texts(LogType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(LineWithText(errors[0], "GetStaticVersion:")) << errors[0];
  auto manifest = ReskoHotUpdate::Instance().UpdateManifest();
  Finish(manifest);
  EXPECT_EQ(Package().PackageVersion(), "2");
}

TEST_F(ReskoHotUpdateHostTest, AVersionRequestThatFailsInAFreshRunLeavesNoVersionAndManifestAttemptsRepeat) {
  // Set before the first request, so no version is ever stored and the manifest attempts have
  // nothing to work with.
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

// The download step: the package brought to version "2" and the update window open.
class ReskoHotUpdateDownloadTest : public ReskoHotUpdateHostTest {
 protected:
  void SetUp() override {
    ReskoHotUpdateHostTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this line the
    // code below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    testing_support::InstallFakeFonts(rig_.Engine());
    // The package has to be loaded before Prepare, because the first read of
    // `UIUpdate::Instance()` makes the window from it.
    ASSERT_NE(platform::ui::UIPackage::AddPackage("UIUpdate/UIUpdate"), nullptr);
  }
  // Tests call this themselves rather than getting it from SetUp, so that they can first change
  // the served manifest or set faults. The lines are cleared last, which leaves the download
  // step's own output to the test.
  void Prepare() {
    RunInitPackage();
    RunVersionAndManifest();
    window_ = &UIUpdate::Instance();
    rig_.ClearLines();
  }
  template <class T>
  T& Child(const char* name) {
    // The child must exist under this name and be of type T, and Prepare must have run, since
    // `window_` is null until then.
    return *window_->ContentPane()->GetChild(name)->As<T>();
  }
  bool TipShown() { return Child<platform::ui::Widget>("updateTip").Visible(); }
  std::string Question() { return Child<platform::ui::TextField>("content").Text(); }
  // Set this before the download step starts, because the network decides at that point whether
  // the player is asked.
  void SetReachability(NetworkReachability reachability) {
    rig_.Engine().App().internetReachability = reachability;
  }
  // Counts bundle files only. The version and manifest requests made by Prepare are left out, so 0
  // means that no download has begun.
  std::size_t BundleRequests() const {
    std::size_t n = 0;
    for (auto& b : manifest_.bundles) n += server_->Count(b.fileName);
    return n;
  }
  // Files the package would still fetch.
  int Missing() { return Package().CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(); }
  // Only a path: the folder need not exist yet, so a test that puts a file there creates it first.
  std::filesystem::path CacheBundles() const {
    return rig_.PersistentPath() / "Packages" / "DefaultPackage" / "BundleFiles";
  }

  UIUpdate* window_ = nullptr;
  int actions_ = 0;
  // Counts its runs, so a test can tell an action that ran once from one that ran twice or not at
  // all.
  std::function<void()> action_ = [this] { ++actions_; };
};

TEST_F(ReskoHotUpdateDownloadTest, OnALocalNetworkItDownloadsWithProgressClearsUnusedFilesThenRunsTheAction) {
  Prepare();
  std::filesystem::create_directories(CacheBundles());
  // No bundle of the manifest has this name, which makes the file unused in the eyes of the
  // clearing step.
  const auto stale = CacheBundles() / "old_bundle_of_version_1.bundle";
  std::ofstream(stale) << "unused";
  bool clearedFirst = false;
  auto task = ReskoHotUpdate::Instance().GameHotUpdate([&] {
    ++actions_;
    // Looks at the disk from inside the action. A look after the task has ended could not tell
    // whether the clearing came before the action or after it.
    clearedFirst = !std::filesystem::exists(stale);
  });
  Finish(task);

  EXPECT_EQ(rig_.Texts(LogType::Log), (Lines{"设备连接到Wi-Fi或局域网"}));
  std::int64_t total = 0;
  for (auto& b : manifest_.bundles) total += static_cast<std::int64_t>(b.fileSize);
  const std::string files = std::to_string(manifest_.bundles.size());
  auto progress = rig_.Texts(LogType::Error);
  ASSERT_FALSE(progress.empty());
  for (auto& line : progress) {
    EXPECT_TRUE(LineWithText(line, "OnDownloadProgress   totalDownloadCount:" + files + "  currentDownloadCount:"))
        << line;
  }
  // The parts are joined without a separator after the second count. With 3 files the line reads
  // "totalDownloadCount:3  currentDownloadCount:3totalDownloadBytes:" and so on, so the text has
  // to be compared as it stands.
  EXPECT_EQ(progress.back(), "OnDownloadProgress   totalDownloadCount:" + files + "  currentDownloadCount:" + files +
                                 "totalDownloadBytes:" + std::to_string(total) +
                                 "currentDownloadBytes:" + std::to_string(total));
  EXPECT_EQ(actions_, 1);
  EXPECT_TRUE(clearedFirst);
  EXPECT_EQ(Missing(), 0);
  EXPECT_FALSE(TipShown());
  // The window shows the download text with the bar, at the whole once every byte is in.
  EXPECT_EQ(Child<platform::ui::TextField>("title").Text(), UIUpdate::desUpdate);
  EXPECT_TRUE(Child<platform::ui::ProgressBar>("progress").Visible());
  EXPECT_FLOAT_EQ(static_cast<float>(Child<platform::ui::ProgressBar>("progress").Value()), 100.0f);
}

TEST_F(ReskoHotUpdateDownloadTest, WithNothingToFetchItOnlyClearsTheCacheAndRunsTheAction) {
  Prepare();
  // The rig's network is left as it is, so this call downloads everything without a question and
  // puts the package in the state the second call needs.
  auto first = ReskoHotUpdate::Instance().DownloadFiles(nullptr);  // a null action: nothing follows
  Finish(first);
  ASSERT_EQ(Missing(), 0);
  rig_.ClearLines();
  SetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);  // no question either way
  auto again = ReskoHotUpdate::Instance().DownloadFiles(action_);
  Finish(again);
  // The line is the only one: neither of the two network texts appears, so the number of files is
  // looked at before the network.
  EXPECT_EQ(rig_.Texts(LogType::Log), (Lines{"Downloader.TotalDownloadCount == 0"}));
  EXPECT_EQ(rig_.Count(LogType::Error), 0u);
  EXPECT_EQ(actions_, 1);
  EXPECT_FALSE(TipShown());
}

// Runs each test for both networks that are not local. Being unreachable is treated like a mobile
// network, down to the same log line.
class ReskoHotUpdateConfirmTest : public ReskoHotUpdateDownloadTest,
                                  public ::testing::WithParamInterface<NetworkReachability> {};

TEST_P(ReskoHotUpdateConfirmTest, OffALocalNetworkItAsksAndDownloadsOnlyOnceConfirmed) {
  Prepare();
  SetReachability(GetParam());
  auto task = ReskoHotUpdate::Instance().GameHotUpdate(action_);
  EXPECT_TRUE(task.IsDone());  // completes at once; the player's answer decides the rest
  task.Result();
  EXPECT_EQ(rig_.Texts(LogType::Log), (Lines{"设备连接到移动网络"}));
  EXPECT_TRUE(TipShown());
  EXPECT_EQ(Question(), "本次更新大小0.00M，确认更新？");
  // Ten frames give a download that had started too early the time to send a request, so the 0
  // below means something.
  rig_.Step(10);
  EXPECT_EQ(BundleRequests(), 0u);
  EXPECT_EQ(actions_, 0);

  Child<platform::ui::Button>("btnConfirm").Click();
  EXPECT_FALSE(TipShown());
  // The click only starts the download; the action follows some frames later.
  ASSERT_TRUE(rig_.StepUntil([&] { return actions_ > 0; }));
  EXPECT_EQ(actions_, 1);
  EXPECT_EQ(Missing(), 0);
  EXPECT_GT(rig_.Count(LogType::Error), 0u);  // progress lines
  EXPECT_FALSE(rig_.Engine().App().QuitRequested());
}

TEST_P(ReskoHotUpdateConfirmTest, CancellingTheQuestionQuitsWithoutDownloading) {
  Prepare();
  SetReachability(GetParam());
  auto task = ReskoHotUpdate::Instance().DownloadFiles(action_);
  Finish(task);
  Child<platform::ui::Button>("btnCancel").Click();
  // The request to quit is recorded at once and does not stop the rig, so the frames stepped next
  // can still show that nothing is fetched.
  EXPECT_TRUE(rig_.Engine().App().QuitRequested());
  rig_.Step(10);
  EXPECT_EQ(BundleRequests(), 0u);
  EXPECT_EQ(actions_, 0);
  EXPECT_EQ(rig_.Count(LogType::Error), 0u);
}

INSTANTIATE_TEST_SUITE_P(Networks, ReskoHotUpdateConfirmTest,
                         ::testing::Values(NetworkReachability::ReachableViaCarrierDataNetwork,
                                           NetworkReachability::NotReachable),
                         [](const auto& info) {
                           // The name becomes part of the test's name, which allows letters and
                           // digits only and has to differ between the parameters.
                           return info.param == NetworkReachability::NotReachable ? "NotReachable" : "Carrier";
                         });

// The question's size: the download's bytes in whole MiB, after rounding to a 32-bit float.
class ReskoHotUpdateSizeTest : public ReskoHotUpdateDownloadTest,
                               public ::testing::WithParamInterface<std::pair<std::int64_t, const char*>> {
 protected:
  // Rewrites the served manifest (and its hash file) so that its bundles add up to `total` bytes.
  void ClaimTotal(std::int64_t total) {
    // Works on a copy, so `manifest_` keeps describing the bundles as they were really built.
    auto manifest = manifest_;
    std::int64_t others = 0;
    for (auto& b : manifest.bundles) {
      if (b.bundleName != "big") others += static_cast<std::int64_t>(b.fileSize);
    }
    for (auto& b : manifest.bundles) {
      // The "big" bundle takes up the difference: for a total of 500'000 it claims 500'000 minus
      // the rest. The total must not be smaller than `others`, or the unsigned size would wrap.
      // The file itself keeps its length.
      if (b.bundleName == "big") b.fileSize = static_cast<std::uint64_t>(total - others);
    }
    const auto name = assets::PackageManifest::ManifestFileName("DefaultPackage", "2");
    const std::string text = manifest.Serialize();
    // The stream is a temporary and closes at the end of the statement. Binary mode keeps the
    // bytes equal to `text`, from which the hash file is made.
    std::ofstream(serverFolder_ / name, std::ios::binary) << text;
    std::ofstream(serverFolder_ / assets::PackageManifest::ManifestHashFileName("DefaultPackage", "2"),
                  std::ios::binary)
        << assets::PackageManifest::HashFileText(text, name);
  }
};

TEST_P(ReskoHotUpdateSizeTest, TheQuestionShowsTheSizeInWholeMiB) {
  const auto [bytes, shown] = GetParam();
  // Has to come before Prepare, which fetches the manifest; a later change would not reach the
  // package.
  ClaimTotal(bytes);
  Prepare();
  SetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
  auto task = ReskoHotUpdate::Instance().DownloadFiles(action_);
  Finish(task);
  EXPECT_EQ(Question(), std::string("本次更新大小") + shown + "M，确认更新？");
}

// 13'316'915 bytes are about 12.7 MiB and are cut to 12. 1'073'741'823 is one below 1024 MiB, but
// the nearest 32-bit float is 1'073'741'824, hence 1024. 500'000 is less than half a MiB and gives
// 0.
INSTANTIATE_TEST_SUITE_P(Totals, ReskoHotUpdateSizeTest,
                         ::testing::Values(std::pair<std::int64_t, const char*>{13'316'915, "12.00"},
                                           std::pair<std::int64_t, const char*>{1'073'741'823, "1024.00"},
                                           std::pair<std::int64_t, const char*>{500'000, "0.00"}),
                         [](const auto& info) { return std::to_string(info.param.first); });

TEST_F(ReskoHotUpdateDownloadTest, WhenEveryFileFailsEachIsOneErrorLineAndTheActionStillRuns) {
  // The faults cover the bundles alone, so Prepare still gets its version and manifest.
  for (auto& b : manifest_.bundles) server_->SetFault(b.fileName, Fault::ServerError);
  Prepare();
  auto task = ReskoHotUpdate::Instance().GameHotUpdate(action_);
  Finish(task);
  for (auto& b : manifest_.bundles) {
    const std::string prefix = "OnDownloadError:fileName:" + b.fileName + " error:";
    std::size_t lines = 0;
    // The bool adds 1 for a matching line, so the sum is the number of error lines for this one
    // file.
    for (auto& line : rig_.Texts(LogType::Error)) lines += LineWithText(line, prefix);
    EXPECT_EQ(lines, 1u) << b.fileName;
  }
  EXPECT_EQ(actions_, 1);
  // Nothing reached the cache, so a new downloader still counts all the bundles.
  EXPECT_EQ(Missing(), static_cast<int>(manifest_.bundles.size()));
}

// Prepare creates no downloader for the driver, so the call finds none. The task ends at once and
// holds the error, which is thrown only when the result is read; the action does not run.
TEST_F(ReskoHotUpdateDownloadTest, BeginDownLoadWithoutADownloaderIsANullReference) {
  Prepare();
  auto task = ReskoHotUpdate::Instance().BeginDownLoad(action_);
  ASSERT_TRUE(task.IsDone());
  EXPECT_THROW(task.Result(), NullReferenceError);
  EXPECT_EQ(actions_, 0);
}

}  // namespace
