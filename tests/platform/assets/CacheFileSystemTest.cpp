// The cache file system on its own: the paths it makes from a manifest's names.
#include <gtest/gtest.h>

#include "platform/assets/CacheFileSystem.h"

namespace {

using namespace platform::assets;
using platform::assets::detail::CacheFileSystem;

TEST(CacheFileSystemTest, PathsMadeFromManifestNamesNeverLeaveTheirFolder) {
  const std::filesystem::path root = "/data/Packages/DefaultPackage";
  CacheFileSystem cache(root);
  const std::string hash(64, 'a');
  struct Case {
    const char* fileName;
    std::string fileHash;
    bool bundleInside;
    bool tempInside;
  };
  const Case cases[] = {
      {"hot_8afe34d6.bundle", hash, true, true},
      {"hot_8afe34d6.bundle", "x/../../../../tmp/y", true, false},
      {"hot_8afe34d6.bundle", std::string(64, 'A'), true, false},
      {"hot_8afe34d6.bundle", hash.substr(1), true, false},
      {"../../escape", hash, false, false},
      {"sub/file", hash, false, false},
      {"..", hash, false, false},
      {"", hash, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " " + c.fileHash);
    BundleRecord b;
    b.fileName = c.fileName;
    b.fileHash = c.fileHash;
    auto bundle = cache.BundlePath(b.fileName);
    auto temp = cache.TempPath(b);
    EXPECT_EQ(bundle.empty(), !c.bundleInside) << bundle;
    EXPECT_EQ(temp.empty(), !c.tempInside) << temp;
    if (!bundle.empty()) EXPECT_EQ(bundle.parent_path(), root / "BundleFiles");
    if (!temp.empty()) EXPECT_EQ(temp.parent_path(), root / "Downloading");
  }
  EXPECT_EQ(cache.ManifestPath("DefaultPackage", "2").parent_path(), root / "ManifestFiles");
  EXPECT_TRUE(cache.ManifestPath("DefaultPackage", "2/../../../x").empty());
  EXPECT_TRUE(cache.ManifestHashPath("DefaultPackage", "2/../../../x").empty());
}

}  // namespace
