// Host play against a real resource server: the sample content plus a larger plain bundle, packed at test
// time into a server folder that a loopback ResourceServer serves, and a package initialised for host play
// on the rig's fresh folders.
#pragma once
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/assets/AssetSystem.h"
#include "resources/FileStreamDecryption.h"
#include "tests/support/EngineRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ResourceServer.h"
#include "tests/support/PackageFixture.h"

namespace testing_support {

class TestRemoteServices : public platform::assets::IRemoteServices {
 public:
  TestRemoteServices(std::string main, std::string fallback) : main_(std::move(main)), fallback_(std::move(fallback)) {}
  std::string GetRemoteMainURL(const std::string& fileName) override { return main_ + "/" + fileName; }
  std::string GetRemoteFallbackURL(const std::string& fileName) override { return fallback_ + "/" + fileName; }

 private:
  std::string main_;
  std::string fallback_;
};

// A copy of the sample content with one more bundle, "big": a plain text asset of `bigBytes` bytes.
inline std::filesystem::path ContentWithBigBundle(const std::filesystem::path& into, std::size_t bigBytes) {
  namespace fs = std::filesystem;
  fs::copy(SampleContent(), into, fs::copy_options::recursive);
  std::string text(bigBytes, ' ');
  std::uint32_t x = 2463534242u;
  for (auto& c : text) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>('a' + x % 26);
  }
  std::ofstream(into / "big.txt", std::ios::binary) << text;
  auto description = nlohmann::json::parse(std::ifstream(into / "content.json"));
  description["bundles"].push_back({{"name", "big"},
                                    {"encrypted", false},
                                    {"assets", {{{"location", "DatasGroup_big"}, {"kind", "Text"}, {"file", "big.txt"}}}}});
  std::ofstream(into / "content.json") << description.dump(2);
  return into;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostPlayFixture : public ::testing::Test {
 protected:
  static constexpr std::size_t kBigBytes = 300 * 1024;

  void SetUp() override {
    content_ = ContentWithBigBundle(sources_.Path() / "content", kBigBytes);
    manifest_ = Pack("2");
    server_ = std::make_unique<ResourceServer>(serverFolder_, "/res/2");
  }
  void TearDown() override { platform::assets::AssetSystem::Destroy(); }

  // Packs the content as `version` into the server folder.
  platform::assets::PackageManifest Pack(const std::string& version) {
    tools::ContentBuildOptions options;
    options.contentFolder = content_;
    options.outputFolder = serverFolder_;
    options.versionOverride = version;
    auto result = tools::BuildPackage(options);
    EXPECT_TRUE(result.ok) << result.error;
    return result.manifest;
  }

  // The package in host play, its files at `main` and `fallback` (default: the server's root).
  platform::assets::ResourcePackage& InitHost(std::string main = {}, std::string fallback = {}) {
    using namespace platform::assets;
    if (main.empty()) main = server_->Root();
    if (fallback.empty()) fallback = main;
    AssetSystem::Initialize();
    auto& package = AssetSystem::CreatePackage("DefaultPackage");
    AssetSystem::SetDefaultPackage(package);
    auto decryption = std::make_shared<FileStreamDecryption>();
    auto op = package.InitializeAsync(HostPlayModeParameters{
        FileSystemParameters::Builtin(decryption),
        FileSystemParameters::Cache(std::make_shared<TestRemoteServices>(main, fallback), decryption)});
    Wait(*op);
    EXPECT_EQ(op->Status(), OperationStatus::Succeeded) << op->Error();
    return package;
  }

  template <class Op>
  void Wait(Op& op) {
    ASSERT_TRUE(rig_.StepUntil([&] { return op.IsDone(); }, 60)) << "the operation did not end";
  }

  // Version "2" and its manifest, as the update driver does.
  void UpdateManifest(platform::assets::ResourcePackage& package, const std::string& version = "2") {
    auto update = package.UpdatePackageManifestAsync(version, 3);
    Wait(*update);
    ASSERT_EQ(update->Status(), platform::assets::OperationStatus::Succeeded) << update->Error();
  }

  std::filesystem::path CacheFolder() const { return rig_.PersistentPath() / "Packages" / "DefaultPackage"; }
  std::filesystem::path CachedBundle(const std::string& fileName) const {
    return CacheFolder() / "BundleFiles" / fileName;
  }
  const platform::assets::BundleRecord& Bundle(const std::string& name) const {
    for (auto& b : manifest_.bundles)
      if (b.bundleName == name) return b;
    throw std::invalid_argument("no bundle " + name);
  }

  TempDir sources_;
  // Before the rig: the engine's connections close first, so the server's end does not wait on them.
  std::unique_ptr<ResourceServer> server_;
  EngineRig rig_;
  std::filesystem::path content_;
  std::filesystem::path serverFolder_ = sources_.Path() / "server";
  platform::assets::PackageManifest manifest_;
};

}  // namespace testing_support
