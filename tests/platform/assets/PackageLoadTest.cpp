// The package system over packages packed at test time: editor simulation and offline play with enciphered
// and plain bundles, refusals of damaged bundles and bad manifests, holds and unloading.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/PackageCore.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/TextAsset.h"
#include "platform/tasks/Awaiters.h"
#include "resources/FileStreamDecryption.h"
#include "tests/support/EngineRig.h"
#include "tests/support/PackageFixture.h"

namespace {

using namespace platform::assets;
using platform::engine::LogType;
using platform::engine::TextAsset;

// Every test starts with the sample content freshly packed into the rig's built-in folder and one
// default package that is created but not yet initialized, so each test picks its own play mode.
// Loading only advances when rig_ is stepped. manifest_ is the record of what packing produced,
// and tests take file names, hashes and CRCs from it instead of fixing them in the code. package_
// points into the asset system and must be taken anew after AssetSystem::Destroy().
class PackageLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packageFolder_ = rig_.BuiltinPath() / "Packages" / "DefaultPackage";
    manifest_ = testing_support::PackInto(testing_support::SampleContent(), packageFolder_);
    AssetSystemSettings settings;
    settings.contentSourcesRoot = testing_support::SampleContent().parent_path();
    AssetSystem::Initialize(settings);
    package_ = &AssetSystem::CreatePackage("DefaultPackage");
    AssetSystem::SetDefaultPackage(*package_);
  }
  void TearDown() override { AssetSystem::Destroy(); }

  // Several tests load right after this call, with no version request or manifest update, so
  // offline initialization must make the packed manifest usable by itself. The outcome is left to
  // the caller, since some tests expect a failure.
  std::shared_ptr<InitializationOperation> InitOffline() {
    auto op = package_->InitializeAsync(OfflinePlayModeParameters{
        FileSystemParameters::Builtin(std::make_shared<FileStreamDecryption>())});
    rig_.Step();
    return op;
  }
  // Truncating matters when the new text is shorter: no tail of the old file may remain behind it.
  void Overwrite(const std::string& name, const std::string& text) {
    std::ofstream(packageFolder_ / name, std::ios::binary | std::ios::trunc) << text;
  }
  // An unknown name gives an empty string, which find() would match at position 0, so callers must
  // pass a bundle that the sample content really has.
  std::string BundleFile(const std::string& bundle) {
    for (auto& b : manifest_.bundles)
      if (b.bundleName == bundle) return b.fileName;
    return {};
  }

  testing_support::EngineRig rig_;
  std::filesystem::path packageFolder_;
  PackageManifest manifest_;
  ResourcePackage* package_ = nullptr;
};

TEST_F(PackageLoadTest, OfflinePlayLoadsEncipheredAndPlainBundles) {
  auto init = InitOffline();
  ASSERT_EQ(init->Status(), OperationStatus::Succeeded) << init->Error();
  auto version = package_->RequestPackageVersionAsync(true, 60);
  rig_.Step();
  ASSERT_EQ(version->Status(), OperationStatus::Succeeded);
  EXPECT_EQ(version->PackageVersion(), "1.0.0");
  auto update = package_->UpdatePackageManifestAsync(version->PackageVersion(), 3);
  rig_.Step();
  ASSERT_EQ(update->Status(), OperationStatus::Succeeded) << update->Error();

  auto text = AssetSystem::LoadAssetAsync<TextAsset>("HotGroup_Hello.txt");  // enciphered, depends on "ui"
  ASSERT_TRUE(text);
  int calls = 0;
  text->OnCompleted([&] { ++calls; });
  // Completion comes from stepping the rig and not from the load call, so the callback registered
  // above cannot have run yet.
  EXPECT_FALSE(text->IsDone());
  rig_.Step(3);
  ASSERT_EQ(text->Status(), OperationStatus::Succeeded) << text->LastError();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text->GetAssetObject<TextAsset>()->Text(), "Hello from the sample package.\n");
  // Nothing asked for "ui" directly; it was loaded because the text's bundle depends on it.
  EXPECT_TRUE(package_->IsBundleLoaded("ui"));

  // The synchronous load needs no step: the clip must be there when the call returns.
  auto clip = AssetSystem::LoadAssetSync<platform::engine::AudioClip>("AudioClipGroup_click");
  ASSERT_TRUE(clip && clip->GetAssetObject<platform::engine::AudioClip>()) << clip->LastError();
  EXPECT_EQ(clip->GetAssetObject<platform::engine::AudioClip>()->Frequency(), 8000);
  // 800 frames at 8000 per second make a clip of a tenth of a second.
  EXPECT_EQ(clip->GetAssetObject<platform::engine::AudioClip>()->SampleFrames(), 800u);

  auto sheet = AssetSystem::LoadSubAssetsAsync<platform::engine::Sprite>("UIGroup_Icons");  // plain bundle
  rig_.Step(2);
  ASSERT_TRUE(sheet->AllAssetObjects());
  ASSERT_EQ(sheet->AllAssetObjects()->size(), 2u);
  // The order of the sub-assets counts here: index 1 must be the second icon, which starts at x =
  // 16, halfway across the 32 pixel wide texture.
  auto sprite = (*sheet->AllAssetObjects())[1].As<platform::engine::Sprite>();
  EXPECT_EQ(sprite->Name(), "icon_b");
  EXPECT_EQ(sprite->GetRect().x, 16);
  EXPECT_EQ(sprite->Texture()->Width(), 32);
}

TEST_F(PackageLoadTest, EditorSimulationLoadsStraightFromTheContentSources) {
  auto root = SimulateBuild("DefaultPackage").packageRootDirectory;
  // The simulated build packs nothing into a new place: its root is the content folder itself,
  // found under the contentSourcesRoot given in SetUp.
  EXPECT_EQ(root, testing_support::SampleContent());
  auto init = package_->InitializeAsync(EditorSimulateModeParameters{FileSystemParameters::Editor(root)});
  rig_.Step();
  ASSERT_EQ(init->Status(), OperationStatus::Succeeded) << init->Error();
  auto go = AssetSystem::LoadAssetSync<platform::engine::GameObjectTemplate>("HotGroup_GameApp");
  ASSERT_TRUE(go->AssetObject());
  auto* instance = go->InstantiateSync();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->Name(), "GameApp");

  auto scene = AssetSystem::LoadSceneAsync("Demo");
  rig_.Step(2);
  ASSERT_EQ(scene->Status(), OperationStatus::Succeeded) << scene->LastError();
  EXPECT_TRUE(scene->SceneObject().IsLoaded());
  EXPECT_TRUE(scene->ActivateScene());
  auto unload = scene->UnloadAsync();
  rig_.Step();
  EXPECT_EQ(unload->Status(), OperationStatus::Succeeded);
  // The handle can still be asked for its scene after the unload, and the scene then reports that
  // it is not loaded.
  EXPECT_FALSE(scene->SceneObject().IsLoaded());
}

TEST_F(PackageLoadTest, HandlesHoldBundlesUntilReleasedAndUnusedBundlesUnload) {
  InitOffline();
  auto a = AssetSystem::LoadAssetSync<TextAsset>("HotGroup_Hello.txt");
  auto b = AssetSystem::LoadAssetSync<platform::engine::GameObjectTemplate>("HotGroup_GameApp");
  // Both assets live in "hot", and each handle counts once on the bundle and once on its
  // dependency, so two handles give 2 and 2.
  EXPECT_EQ(package_->BundleHolds("hot"), 2);
  EXPECT_EQ(package_->BundleHolds("ui"), 2);  // held as a dependency
  // This reference outlives the handle on purpose. It does not keep the asset alive, and it turns
  // false once the bundle is unloaded.
  platform::engine::Ref<platform::engine::Object> text = a->AssetObject();

  a->Release();
  EXPECT_FALSE(a->IsValid());
  // One of the two holds is gone, but the other handle's hold must make this attempt leave the
  // bundle in place.
  package_->TryUnloadUnusedAsset("HotGroup_Hello.txt");
  EXPECT_TRUE(package_->IsBundleLoaded("hot")) << "still held by the other handle";

  b->Release();
  // With both handles released no hold is left on "hot" or "ui", so this sweep may unload the
  // pair.
  auto unused = package_->UnloadUnusedAssetsAsync(10);
  rig_.Step();
  EXPECT_EQ(unused->Status(), OperationStatus::Succeeded);
  EXPECT_FALSE(package_->IsBundleLoaded("hot"));
  EXPECT_FALSE(package_->IsBundleLoaded("ui"));
  EXPECT_FALSE(text) << "the unloaded bundle's assets are gone";

  // Unloading is not final: the same location must load afresh from the bundle file.
  auto again = AssetSystem::LoadAssetSync<TextAsset>("HotGroup_Hello.txt");
  EXPECT_TRUE(again->AssetObject());
}

TEST_F(PackageLoadTest, ADroppedHandleGivesItsHoldUpUnlessItIsKept) {
  InitOffline();
  // Declared outside the block so that they can be checked after both handles have been destroyed.
  platform::engine::Ref<platform::engine::Object> kept, dropped;
  {
    auto k = AssetSystem::LoadAssetSync<TextAsset>("HotGroup_Hello.txt");
    auto d = AssetSystem::LoadAssetSync<platform::engine::AudioClip>("AudioClipGroup_click");
    // From here on the hold no longer ends with the handle: leaving the block returns the hold of
    // d but not that of k.
    k->KeepLoaded();
    kept = k->AssetObject();
    dropped = d->AssetObject();
  }
  EXPECT_EQ(package_->BundleHolds("hot"), 1);
  EXPECT_EQ(package_->BundleHolds("audio"), 0);
  (void)package_->UnloadUnusedAssetsAsync(10);
  rig_.Step();
  EXPECT_TRUE(package_->IsBundleLoaded("hot"));
  EXPECT_TRUE(package_->IsBundleLoaded("ui")) << "a dependency of the kept asset";
  EXPECT_TRUE(kept);
  EXPECT_FALSE(package_->IsBundleLoaded("audio"));
  EXPECT_FALSE(dropped);

  auto released = AssetSystem::LoadAssetSync<TextAsset>("HotGroup_Hello.txt");
  released->KeepLoaded();
  released->Release();
  // The hold that k left behind makes 1, the new handle raises it to 2, and Release() brings it
  // back to 1 despite KeepLoaded().
  EXPECT_EQ(package_->BundleHolds("hot"), 1) << "an explicit release still gives the hold up";
}

TEST_F(PackageLoadTest, DamagedBundlesGiveAFailedHandleAndAnErrorLine) {
  InitOffline();
  std::string file = BundleFile("scenes");
  // Taken before any damage, because the second round needs the full length again.
  auto bytes = std::filesystem::file_size(packageFolder_ / file);
  // The order matters: the first round cuts the file in half, the second builds on that shortened
  // file.
  for (std::string damage : {"truncate", "flip"}) {
    if (damage == "truncate") {
      std::filesystem::resize_file(packageFolder_ / file, bytes / 2);
    } else {
      // Growing the file back fills the missing half with zeros, so the size is right again and
      // only the contents can give the damage away.
      std::filesystem::resize_file(packageFolder_ / file, bytes);
      // Opening for both reading and writing keeps the existing bytes, so that put() replaces a
      // single one.
      std::fstream f(packageFolder_ / file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(20);
      f.put('\x7f');
    }
    // Earlier rounds log errors too; clearing makes the count below speak for this round alone.
    rig_.ClearLines();
    auto h = AssetSystem::LoadAssetAsync<platform::engine::SceneAsset>("Demo");
    rig_.Step(3);
    EXPECT_EQ(h->Status(), OperationStatus::Failed) << damage;
    EXPECT_FALSE(h->AssetObject());
    EXPECT_GE(rig_.Count(LogType::Error), 1u) << damage;
    h->Release();
  }
}

// Zero must not be read as "no checksum given", which would let a bundle through unchecked.
TEST_F(PackageLoadTest, AManifestCrcOfZeroIsCheckedLikeAnyOther) {
  // A copy, because manifest_ must keep the real CRCs for the message expected below.
  PackageManifest zeroed = manifest_;
  for (auto& b : zeroed.bundles) b.fileCRC = 0;
  // Written before InitOffline(), which is when the manifest is read.
  Overwrite(PackageManifest::ManifestFileName("DefaultPackage", "1.0.0"), zeroed.Serialize());
  InitOffline();
  for (const char* location : {"UIGroup_Icons", "AudioClipGroup_click"}) {  // plain, enciphered
    rig_.ClearLines();
    auto h = AssetSystem::LoadAssetSync<platform::engine::Object>(location);
    EXPECT_EQ(h->Status(), OperationStatus::Failed) << location;
    // The "got" number must equal the CRC recorded at packing, which shows that the file was
    // really summed and that only the manifest's value is off.
    EXPECT_TRUE(rig_.HasLine("Failed to load the asset bundle: CRC mismatch (expected 0, got " +
                             std::to_string(manifest_.bundles[manifest_.FindAsset(location)->bundle].fileCRC) + ")"))
        << location;
  }
}

TEST_F(PackageLoadTest, BadManifestsAreRefusedWithAClearError) {
  std::string manifestFile = PackageManifest::ManifestFileName("DefaultPackage", "1.0.0");
  std::ifstream in(packageFolder_ / manifestFile);
  std::string good((std::istreambuf_iterator<char>(in)), {});
  // Each variant differs from the good manifest in one value, so the expected error can only come
  // from that value.
  std::string sep = good, dots = good, hashPath = good, shortHash = good;
  sep.replace(sep.find(BundleFile("hot")), BundleFile("hot").size(), "sub/evil.bundle");
  dots.replace(dots.find(BundleFile("hot")), BundleFile("hot").size(), "..");
  // The hash names the file's temporary in the cache: one that is a path would lead out of it.
  const std::string hash = manifest_.bundles[0].fileHash;
  hashPath.replace(hashPath.find(hash), hash.size(), "x/../../../../tmp/y");
  // Dropping the first character leaves 63 hexadecimal digits, so only the length is wrong.
  shortHash.replace(shortHash.find(hash), hash.size(), hash.substr(1));
  for (auto& [text, expect] : std::vector<std::pair<std::string, std::string>>{{"{not json", "not valid JSON"},
                                                                               {sep, "not a plain file name"},
                                                                               {dots, "not a plain file name"},
                                                                               {hashPath, "64 hexadecimal digits"},
                                                                               {shortHash, "64 hexadecimal digits"}}) {
    Overwrite(manifestFile, text);
    // Each case gets a new system and a new package, so no state from the previous manifest
    // carries over. The new package is not made the default, which is why the load below goes
    // through package_.
    AssetSystem::Destroy();
    AssetSystem::Initialize();
    package_ = &AssetSystem::CreatePackage("DefaultPackage");
    auto init = InitOffline();
    EXPECT_EQ(init->Status(), OperationStatus::Failed);
    EXPECT_NE(init->Error().find(expect), std::string::npos) << init->Error();
    // Without a successful initialization there is no handle at all, unlike an unknown location in
    // a ready package, which gives a handle that fails.
    EXPECT_EQ(package_->LoadAssetAsync("HotGroup_Hello.txt", AssetType::Of<TextAsset>()), nullptr);
  }
}

TEST_F(PackageLoadTest, AnUnknownLocationGivesAFailedHandleAndCompletionRunsAtOnceWhenDone) {
  InitOffline();
  EXPECT_FALSE(package_->CheckLocationValid("UIGroup_Nope"));
  auto h = AssetSystem::LoadAssetAsync<TextAsset>("UIGroup_Nope");
  ASSERT_TRUE(h);
  rig_.Step();
  EXPECT_EQ(h->Status(), OperationStatus::Failed);
  bool called = false;
  // The handle is already done, so the callback must run inside this call, with no further step.
  h->OnCompleted([&] { called = true; });
  EXPECT_TRUE(called);
}

TEST_F(PackageLoadTest, AnOperationWhoseStepFailsEndsFailedWithTheErrorsText) {
  bool awaited = false;
  // The lambda is the operation's step and is put straight into the queue, so the package needs no
  // initialization here. It throws the first time it runs.
  auto op = package_->Core().Enqueue<ClearCacheFilesOperation>(
      [](ClearCacheFilesOperation&) -> bool { throw std::runtime_error("the cache folder is gone"); });
  op->OnCompleted([&] { awaited = true; });
  rig_.Step();
  // Whoever waits on an operation must be woken by a failure as well, or they would wait forever.
  EXPECT_TRUE(awaited);
  EXPECT_EQ(op->Status(), OperationStatus::Failed);
  EXPECT_EQ(op->Error(), "the cache folder is gone");
  EXPECT_EQ(rig_.Count(LogType::Exception), 1u);
}

TEST_F(PackageLoadTest, ReleasingAHandleStillLoadingCancelsItForEveryKind) {
  InitOffline();
  struct Case {
    const char* kind;
    std::function<std::shared_ptr<HandleBase>()> load;
    std::function<void(HandleBase&)> release;
  };
  auto release = [](HandleBase& h) { h.Release(); };
  // The cast is unchecked, so this may only be paired with a load that returns a SceneHandle.
  // Unloading is an operation of its own and gets a step to run.
  auto unloadScene = [this](HandleBase& h) {
    (void)static_cast<SceneHandle&>(h).UnloadAsync();
    rig_.Step();
  };
  const Case cases[] = {
      {"asset", [] { return AssetSystem::LoadAssetAsync<TextAsset>("HotGroup_Hello.txt"); }, release},
      {"sub-assets", [] { return AssetSystem::LoadSubAssetsAsync<platform::engine::Sprite>("UIGroup_Icons"); }, release},
      {"scene", [] { return AssetSystem::LoadSceneAsync("Demo"); }, release},
      {"scene unloaded", [] { return AssetSystem::LoadSceneAsync("Demo"); }, unloadScene},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto h = c.load();
    int calls = 0;
    h->OnCompleted([&] { ++calls; });
    // The case only means something while the load is still under way; a finished handle would not
    // be canceled.
    ASSERT_FALSE(h->IsDone());
    c.release(*h);
    // For the cases that call Release() no step has run since the load, so the callback must have
    // been called from within the release itself.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(h->IsCanceled());
    EXPECT_EQ(h->Status(), OperationStatus::Failed);
    EXPECT_NE(h->LastError().find("canceled"), std::string::npos) << h->LastError();
    // These steps give the abandoned load time to finish: it must neither call back a second time
    // nor bring the scene in.
    rig_.Step(3);
    EXPECT_EQ(calls, 1);
    for (auto& scene : platform::engine::SceneManager::LoadedScenes()) EXPECT_NE(scene.Name(), "Demo");
  }
  // Canceled loads must give back the holds they took, or these bundles could never be unloaded.
  EXPECT_EQ(package_->BundleHolds("hot"), 0);
  EXPECT_EQ(package_->BundleHolds("scenes"), 0);
}

TEST_F(PackageLoadTest, ASubscriberThatFailsKeepsNoneOfTheOthersWaiting) {
  InitOffline();
  auto h = AssetSystem::LoadAssetAsync<TextAsset>("HotGroup_Hello.txt");
  int calls = 0;
  // Registered first, so that its exception comes before the second callback and the awaiting task
  // get their turn.
  h->OnCompleted([&] {
    ++calls;
    throw std::runtime_error("subscriber failed");
  });
  h->OnCompleted([&] { ++calls; });
  bool awaited = false;
  auto body = [&]() -> platform::tasks::Task<void> {  // the closure outlives the task
    co_await platform::tasks::Until(h);
    awaited = true;
  };
  auto task = body();
  rig_.ClearLines();
  rig_.Step(3);
  EXPECT_EQ(h->Status(), OperationStatus::Succeeded);
  // One call from each subscriber: the one that throws counts before it throws, and is not called
  // again.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(awaited);
  // The exception is not lost: it is logged once, while the handle itself still counts as
  // succeeded.
  EXPECT_EQ(rig_.Count(LogType::Exception), 1u);
}

TEST_F(PackageLoadTest, ContentBuildGivesTheSameBytesForTheSameInput) {
  testing_support::TempDir other;
  testing_support::PackInto(testing_support::SampleContent(), other.Path());
  for (auto& entry : std::filesystem::directory_iterator(packageFolder_)) {
    // Files are paired by name. One that is missing from the second folder reads as empty and so
    // differs from its partner, which means the file names must be repeatable too.
    std::ifstream a(entry.path(), std::ios::binary), b(other.Path() / entry.path().filename(), std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(x, y) << entry.path().filename();
  }
}

}  // namespace
