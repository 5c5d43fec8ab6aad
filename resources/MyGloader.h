// The image loader class that the game logic registers with the UI toolkit: an external address is a
// location in the asset package, and its texture comes through ResMgr's cache (which keeps it loaded).
#pragma once
#include "platform/ui/ImageLoader.h"

class MyGloader : public platform::ui::ImageLoader {
 public:
  MyGloader() = default;

 protected:
  // Loads a texture at the current address; a texture that arrives after the address has changed is dropped,
  // a failed load is reported whatever the address has become.
  void LoadExternal() override;
};
