/*
 * Drives an image loader through changes of address and checks what it asks of its two external
 * operations. A recording subclass logs each load and free without doing them, and the test then
 * reports success or failure by hand, so the order of calls can be compared as one list. The last
 * test uses the base class itself, which finds its textures in the engine's built-in resources.
 */
#include "platform/ui/ImageLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Texture2D.h"
#include "support/EngineRig.h"

using platform::engine::Texture2D;
using platform::ui::ImageLoader;
using platform::ui::UiTexture;

namespace {

// Records the toolkit's calls of the two external operations; the test reports the outcomes.
class RecordingLoader : public ImageLoader {
 public:
  std::vector<std::string> calls;
  using ImageLoader::OnExternalLoadFailed;
  using ImageLoader::OnExternalLoadSuccess;

 protected:
  void LoadExternal() override { calls.push_back("load " + Url()); }
  // Takes the name through the native texture, which therefore has to be alive still when the
  // loader lets go of it.
  void FreeExternal(UiTexture& texture) override { calls.push_back("free " + texture.Native()->Name()); }
};

}  // namespace

TEST(ImageLoaderTest, ANewAddressFreesTheExternalTextureBeforeTheNextLoad) {
  testing_support::EngineRig rig;
  // The UiTexture objects point at these locals, so they are declared before the loader and
  // outlive it.
  Texture2D a("a", 4, 2, {}), b("b", 8, 8, {});
  RecordingLoader loader;
  loader.SetUrl("pics/a");
  loader.OnExternalLoadSuccess(std::make_unique<UiTexture>(&a));
  ASSERT_NE(loader.Texture(), nullptr);
  EXPECT_EQ(loader.Texture()->Width(), 4);

  loader.SetUrl("pics/a");  // unchanged: nothing happens
  loader.SetUrl("pics/b");
  loader.OnExternalLoadSuccess(std::make_unique<UiTexture>(&b));
  loader.SetUrl("ui://Common/button");  // package items never reach the external load
  EXPECT_EQ(loader.Texture(), nullptr);
  // An empty address starts no load, and with the texture already freed there is nothing more to
  // free, so the list ends at "free b".
  loader.SetUrl("");
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"load pics/a", "free a", "load pics/b", "free b"}));
}

TEST(ImageLoaderTest, AFailedLoadSetsTheErrorStateUntilTheNextAddress) {
  testing_support::EngineRig rig;
  RecordingLoader loader;
  loader.SetUrl("pics/missing");
  loader.OnExternalLoadFailed();
  EXPECT_TRUE(loader.IsErrorState());
  EXPECT_EQ(loader.Texture(), nullptr);
  loader.SetUrl("pics/other");
  // The new address clears the error at once, before its own load has reported anything.
  EXPECT_FALSE(loader.IsErrorState());
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"load pics/missing", "load pics/other"}));
}

TEST(ImageLoaderTest, TheBaseLoadsFromTheBuiltinResources) {
  testing_support::EngineRig rig;
  rig.Engine().Builtin().Add("Images/logo", std::make_unique<Texture2D>("logo", 16, 4, std::vector<std::uint8_t>{}));
  ImageLoader found, missing;
  found.SetUrl("Images/logo");
  missing.SetUrl("Images/none");
  ASSERT_NE(found.Texture(), nullptr);
  EXPECT_EQ(found.Texture()->Native()->Name(), "logo");
  // An unknown path ends in the error state without an exception.
  EXPECT_TRUE(missing.IsErrorState());
}
