// Packs the sample content (or a copy of it) into a package version folder at test time.
#pragma once
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tools/ContentBuild.h"

namespace testing_support {

inline std::filesystem::path SampleContent() {
  return std::filesystem::path(LAUNCHER_SOURCE_DIR) / "content" / "sources" / "DefaultPackage";
}

// Packs `content` into `output`; fails the test when the build fails.
inline platform::assets::PackageManifest PackInto(const std::filesystem::path& content, const std::filesystem::path& output) {
  tools::ContentBuildOptions options;
  options.contentFolder = content;
  options.outputFolder = output;
  auto result = tools::BuildPackage(options);
  EXPECT_TRUE(result.ok) << result.error;
  return result.manifest;
}

}  // namespace testing_support
