// Web play: the package's files fetched from a loopback web server, checked against the manifest and loaded
// from memory without deciphering; nothing is kept on disk.
#include <gtest/gtest.h>

#include <functional>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/TextAsset.h"
#include "tests/support/HostPlayFixture.h"

namespace {

using namespace platform::assets;
using platform::engine::TextAsset;
using testing_support::Fault;
using testing_support::ReadAll;

// Serve must run first in each test: it creates the server, the package and the manifest that the
// other helpers read. Members are destroyed in reverse order, so the rig goes before the server,
// and the server before the folder it serves from. The package is ended earlier still, in
// TearDown, while the rig and the server stand.
class WebPlayTest : public ::testing::Test {
 protected:
  // Packs the sample content into the web server's folder; `plain` clears every enciphered flag; `edit`
  // may change the manifest (its hash file follows).
  void Serve(bool plain, const std::function<void(PackageManifest&)>& edit = {}) {
    auto content = testing_support::ContentWithBigBundle(dir_.Path() / "content", 1000);
    if (plain) {
      // The description is parsed to the end before the same file is opened for writing, since
      // opening it that way empties it.
      auto description = nlohmann::json::parse(std::ifstream(content / "content.json"));
      for (auto& b : description["bundles"]) b["encrypted"] = false;
      std::ofstream(content / "content.json") << description.dump(2);
    }
    auto folder = dir_.Path() / "web" / "DefaultPackage";
    manifest_ = testing_support::PackInto(content, folder);
    if (edit) {
      // The bundles are already packed at this point, so an edited field disagrees with the served
      // file. The names are taken after the edit, and the hash file is made from the very text
      // written, so the edited manifest still agrees with its hash.
      edit(manifest_);
      auto name = PackageManifest::ManifestFileName(manifest_.packageName, manifest_.packageVersion);
      std::string text = manifest_.Serialize();
      std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;
      std::ofstream(folder / PackageManifest::ManifestHashFileName(manifest_.packageName, manifest_.packageVersion),
                    std::ios::trunc)
          << PackageManifest::HashFileText(text, name);
    }
    server_ = std::make_unique<testing_support::ResourceServer>(dir_.Path() / "web" / "DefaultPackage",
                                                                "/game/DefaultPackage");
    AssetSystemSettings settings;
    // The root stops at "/game" while the server answers under "/game/DefaultPackage", so the
    // package name has to be added when addresses are built.
    settings.webServerRoot = server_->Url() + "/game";
    AssetSystem::Initialize(settings);
    package_ = &AssetSystem::CreatePackage("DefaultPackage");
    AssetSystem::SetDefaultPackage(*package_);
    auto init = package_->InitializeAsync(WebPlayModeParameters{FileSystemParameters::WebServer(nullptr, false)});
    Wait(*init);
    ASSERT_EQ(init->Status(), OperationStatus::Succeeded) << init->Error();
    auto version = package_->RequestPackageVersionAsync(true, 60);
    Wait(*version);
    ASSERT_EQ(version->Status(), OperationStatus::Succeeded) << version->Error();
    // The version asked for is the one the server has just named, which is why the three
    // operations run strictly one after another.
    auto update = package_->UpdatePackageManifestAsync(version->PackageVersion(), 3);
    Wait(*update);
    ASSERT_EQ(update->Status(), OperationStatus::Succeeded) << update->Error();
  }
  void TearDown() override { AssetSystem::Destroy(); }
  // ASSERT macros return from the function they stand in and so need one that returns void; Load,
  // which returns a handle, uses EXPECT.
  template <class Op>
  void Wait(Op& op) {
    ASSERT_TRUE(rig_.StepUntil([&] { return op.IsDone(); }, 60));
  }
  // Returns the finished handle even when loading failed, so that a test can read its status and
  // error.
  std::shared_ptr<AssetHandle> Load(const std::string& location) {
    auto handle = AssetSystem::LoadAssetAsync<TextAsset>(location);
    EXPECT_TRUE(handle);
    if (handle) Wait(*handle);
    return handle;
  }
  // Looks up the served file name, the key for the server's counts and faults; it is empty when no
  // bundle has that name.
  std::string FileOf(const std::string& bundle) const {
    for (auto& b : manifest_.bundles)
      if (b.bundleName == bundle) return b.fileName;
    return {};
  }

  testing_support::TempDir dir_;
  std::unique_ptr<testing_support::ResourceServer> server_;
  testing_support::EngineRig rig_;
  PackageManifest manifest_;
  // Not owned by the fixture, and usable only between Serve and TearDown.
  ResourcePackage* package_ = nullptr;
};

// One load has to fetch two bundles, the asset's own and the one it depends on, each exactly once.
TEST_F(WebPlayTest, FetchesVersionManifestAndBundlesOverHttpAndKeepsNothing) {
  Serve(true);
  auto text = Load("HotGroup_Hello.txt");
  ASSERT_EQ(text->Status(), OperationStatus::Succeeded) << text->LastError();
  EXPECT_EQ(text->GetAssetObject<TextAsset>()->Text(), ReadAll(testing_support::SampleContent() / "Hello.txt"));
  EXPECT_EQ(server_->Count(FileOf("hot")), 1u);
  EXPECT_EQ(server_->Count(FileOf("ui")), 1u);  // its dependency
  EXPECT_FALSE(std::filesystem::exists(rig_.PersistentPath() / "Packages"));
  EXPECT_EQ(package_->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
}

// Serve(false) leaves the enciphered flags as packed, which the first load needs in order to be
// refused.
TEST_F(WebPlayTest, BundlesThatDoNotMatchTheManifestOrAreEncipheredAreRefused) {
  Serve(false);
  auto enciphered = Load("HotGroup_Hello.txt");
  EXPECT_EQ(enciphered->Status(), OperationStatus::Failed);
  EXPECT_NE(enciphered->LastError().find("enciphered and web play has no decryption service"), std::string::npos)
      << enciphered->LastError();

  // Set before the load, because the fault alters the answer as it is served.
  server_->SetFault(FileOf("big"), Fault::WrongBytes);
  auto wrong = Load("DatasGroup_big");
  EXPECT_EQ(wrong->Status(), OperationStatus::Failed);
  EXPECT_NE(wrong->LastError().find("does not match the manifest"), std::string::npos) << wrong->LastError();
}

TEST_F(WebPlayTest, ABundleWhoseCrcDiffersFromTheManifestIsRefused) {
  Serve(true, [](PackageManifest& m) {
    // Flipping the lowest bit gives a different CRC whatever the value was. The served bytes stay
    // intact, so only the recorded CRC can cause the refusal.
    for (auto& b : m.bundles)
      if (b.bundleName == "big") b.fileCRC ^= 1;
  });
  auto big = Load("DatasGroup_big");
  EXPECT_EQ(big->Status(), OperationStatus::Failed);
  EXPECT_NE(big->LastError().find("CRC mismatch"), std::string::npos) << big->LastError();
}

}  // namespace
