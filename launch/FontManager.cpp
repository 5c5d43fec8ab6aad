#include "launch/FontManager.h"

#include <stdexcept>

#include "platform/assets/AssetSystem.h"
#include "platform/ui/FontRegistry.h"

using platform::ui::FontRegistry;
using platform::ui::UiFont;

namespace {
// Installed with the program, as the toolkit's own lookup is: every text field asks through it.
const bool kInstalled = (FontRegistry::SetLookup(&FontManager::GetFont), true);
}  // namespace

UiFont& FontManager::GetFont(const std::string& name) {
  (void)kInstalled;
  if (UiFont* item = FontRegistry::FromPackageItem(name)) return *item;
  if (UiFont* registered = FontRegistry::Find(name)) return *registered;
  auto found = FontRegistry::FromBuiltin(name);
  if (!found && platform::assets::AssetSystem::IsInitialized()) {
    auto handle = platform::assets::AssetSystem::LoadAssetSync(name, platform::assets::AssetType::Of<platform::engine::Object>());
    if (!handle) throw std::runtime_error("Failed to load font '" + name + "': the asset package gave no handle");
    // Never released: a font from the package stays loaded for the rest of the run.
    handle->KeepLoaded();
    found = handle->AssetObject();
  }
  if (found) return FontRegistry::Accept(name, found.Get());
  return FontRegistry::Accept(name, nullptr, FontRegistry::FromOperatingSystem(name));
}
