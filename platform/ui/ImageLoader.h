// The toolkit's image loader: shows the content named by its address, either an item of one of the
// toolkit's interface packages ("ui://...") or an external image that LoadExternal fetches.
//
// Setting the address to a new value clears the previous content first (an external texture goes through
// FreeExternal), then loads: the image item of an added package for "ui://" (nothing when there is none),
// the external load for any other non-empty address, nothing for an empty one. Subclasses replace the external load (and free) to fetch images from
// elsewhere; they report the outcome through OnExternalLoadSuccess or OnExternalLoadFailed, at once or later.
// Main thread. A loader is a widget, and so an engine object: a late completion can test whether it still lives.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Object.h"
#include "platform/ui/UiTexture.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

class ImageLoader : public Widget {
 public:
  ImageLoader() = default;
  ~ImageLoader() override = default;

  // The address; empty when cleared.
  const std::string& Url() const noexcept { return url_; }
  void SetUrl(std::string url);

  // What the loader shows: the texture of the last successful load, or null.
  const UiTexture* Texture() const noexcept { return texture_.get(); }
  // True after a failed load, until the content is cleared.
  bool IsErrorState() const noexcept { return errorState_; }

  static constexpr std::string_view kPackageItemPrefix = "ui://";

 protected:
  // Loads the image at Url() from outside the toolkit's packages. The base loads a texture of that path
  // from the engine's built-in resources and reports the outcome at once.
  virtual void LoadExternal();
  // Called with the external texture the loader is about to clear. The base does nothing.
  virtual void FreeExternal(UiTexture& texture);

  // Shows `texture`; the loader owns the wrapper from now on.
  void OnExternalLoadSuccess(std::unique_ptr<UiTexture> texture);
  // Puts the loader into its error state.
  void OnExternalLoadFailed();

 private:
  void ClearContent();
  void LoadContent();

  std::string url_;
  std::unique_ptr<UiTexture> texture_;
  bool external_ = false;  // texture_ came from LoadExternal and goes back through FreeExternal
  bool errorState_ = false;
};

}  // namespace platform::ui
