/*
 * Loads what an address names and tracks whether the texture shown is external, since only such a
 * texture goes back through FreeExternal. The outcome of an external load arrives through the two
 * completion methods, which set the texture or the error state.
 */
#include "platform/ui/ImageLoader.h"

#include "platform/engine/Engine.h"
#include "platform/ui/UIPackage.h"

namespace platform::ui {

void ImageLoader::SetUrl(std::string url) {
  if (url == url_) return;
  // Runs while url_ still holds the old address, so a FreeExternal override can read it from
  // Url().
  ClearContent();
  url_ = std::move(url);
  LoadContent();
}

void ImageLoader::LoadContent() {
  if (url_.empty()) return;
  // Package items come from the toolkit's own interface packages, never from the external load.
  if (url_.starts_with(kPackageItemPrefix)) {
    if (auto texture = UIPackage::GetItemAssetByURL(url_).As<engine::Texture2D>())
      texture_ = std::make_unique<UiTexture>(texture);
    return;
  }
  LoadExternal();
}

void ImageLoader::ClearContent() {
  if (texture_ && external_) FreeExternal(*texture_);
  texture_.reset();
  external_ = false;
  errorState_ = false;
}

void ImageLoader::LoadExternal() {
  auto texture = engine::Engine::Current().Builtin().Load<engine::Texture2D>(url_);
  if (texture) {
    OnExternalLoadSuccess(std::make_unique<UiTexture>(texture));
  } else {
    OnExternalLoadFailed();
  }
}

void ImageLoader::FreeExternal(UiTexture&) {}

void ImageLoader::OnExternalLoadSuccess(std::unique_ptr<UiTexture> texture) {
  // A second success with no clear in between gives back the earlier external texture first.
  if (texture_ && external_ && texture_ != texture) FreeExternal(*texture_);
  texture_ = std::move(texture);
  external_ = true;
  errorState_ = false;
}

void ImageLoader::OnExternalLoadFailed() {
  errorState_ = true;
}

}  // namespace platform::ui
