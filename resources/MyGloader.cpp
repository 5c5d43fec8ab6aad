#include "resources/MyGloader.h"

#include "platform/engine/Texture2D.h"
#include "resources/ResMgr.h"

using platform::engine::Ref;
using platform::engine::Texture2D;

void MyGloader::LoadExternal() {
  const std::string url = Url();
  Ref<MyGloader> self(this);
  ResMgr::Instance().LoadAssetAsync<Texture2D>(url, [self, url](Ref<Texture2D> texture) {
    // A loader destroyed while its texture was on the way has nobody to report to.
    if (!self) return;
    if (!texture) {
      self->OnExternalLoadFailed();
      return;
    }
    if (self->Url() != url) return;
    self->OnExternalLoadSuccess(std::make_unique<platform::ui::UiTexture>(texture));
  });
}
