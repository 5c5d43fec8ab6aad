// Any text as an interface package description, loaded through a resource loader as a downloaded package's
// would be: refused with an error line, or a package whose every component builds (or is refused) and whose
// every item loads (or is refused), in bounded time, and which is then removed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzSupport.h"
#include "platform/engine/Font.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"
#include "platform/ui/UIPackage.h"

namespace {

using platform::engine::Object;
using platform::engine::Ref;
using platform::ui::DestroyMethod;
using platform::ui::UIPackage;

// What the harness asks for: the names under "components" and "items", where the text has them.
std::vector<std::string> Keys(const nlohmann::json& doc, const char* key) {
  std::vector<std::string> keys;
  if (doc.is_object() && doc.contains(key) && doc[key].is_object())
    for (auto& [name, value] : doc[key].items()) keys.push_back(name);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::QuietEngine();
  static platform::engine::Texture2D texture("image", 2, 2, {1, 2, 3, 4});
  static platform::engine::Font font("font", {0, 1, 0, 0});
  platform::engine::TextAsset description("Fuzz", std::vector<std::uint8_t>(data, data + size));
  auto load = [&](const std::string& name, const std::string& extension, const platform::assets::AssetType&,
                  DestroyMethod& method) -> Ref<Object> {
    method = DestroyMethod::None;
    if (name == "Fuzz/Package") return Ref<Object>(&description);
    if (extension == ".png") return Ref<Object>(&texture);
    if (extension == ".ttf") return Ref<Object>(&font);
    return nullptr;
  };
  UIPackage* package = UIPackage::AddPackage("Fuzz/Package", load);
  if (!package) return 0;
  const auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
  for (auto& name : Keys(doc, "components")) (void)package->CreateObject(name);
  for (auto& id : Keys(doc, "items")) (void)package->GetItemAsset(id);
  UIPackage::RemovePackage(package->Name());
  return 0;
}
