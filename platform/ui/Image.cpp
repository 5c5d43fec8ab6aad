/*
 * Setting the address resolves it through the packages at once and leaves the texture null when no
 * image is found.
 */
#include "platform/ui/Image.h"

#include "platform/engine/Texture2D.h"
#include "platform/ui/UIPackage.h"

namespace platform::ui {

void Image::SetSource(std::string source) {
  source_ = std::move(source);
  texture_.reset();
  if (auto texture = UIPackage::GetItemAssetByURL(source_).As<engine::Texture2D>())
    texture_ = std::make_unique<UiTexture>(texture);
}

}  // namespace platform::ui
