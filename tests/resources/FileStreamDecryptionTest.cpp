#include "resources/FileStreamDecryption.h"

#include <gtest/gtest.h>

#include "platform/engine/Errors.h"

TEST(FileStreamDecryptionTest, RawFileReadsGiveNothing) {
  FileStreamDecryption d;
  for (auto& info : {platform::assets::DecryptFileInfo{}, platform::assets::DecryptFileInfo{"b", "/no/such", 7}}) {
    EXPECT_FALSE(d.ReadFileData(info).has_value());
    EXPECT_FALSE(d.ReadFileText(info).has_value());
  }
}

TEST(FileStreamDecryptionTest, AMissingFileRaisesTheFileStreamsError) {
  FileStreamDecryption d;
  EXPECT_THROW(d.LoadAssetBundle({"b", "/no/such/file.bundle", 0}), platform::engine::IoError);
  EXPECT_THROW(d.LoadAssetBundleAsync({"b", "/no/such/file.bundle", 0}), platform::engine::IoError);
}
