// Interface packages: a description among the built-in resources, in the toolkit's own format (JSON),
// with items (images, fonts) loaded on first use and components (trees of widgets) built on request.
//
//   { "name": "UIUpdate",
//     "items": { "<id>": { "kind": "image" | "font", "file": "<resource beside the description>",
//                          "name": "<font name, default the id>" } },
//     "components": { "<name>": { "size": [w, h], "children": [ <child>, ... ] } } }
//
//   child: "name", "kind", "rect": [x, y, w, h], "visible" (default true), "group" (a group sibling's name)
//     "text"       "text", "font" (empty: the default font), "fontSize", "color"
//     "progress"   "min" (0), "max" (100), "value" (0)
//     "button"     "title"
//     "group"      nothing more; hiding it hides its members
//     "image"      "src": an item id of the package or a "ui://package/item" address
//     "loader"     "url": an image loader of the registered loader class (ToolkitSettings)
//     "component"  "src": a component of the package, built in place
//
// A bad description, an unknown kind or a missing name gets an error line in the engine log; what can be
// built is built. Main thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/AssetType.h"
#include "platform/engine/Object.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

// What the toolkit may do with a resource that a loader handed it, once the package that uses it goes.
enum class DestroyMethod : int {
  Destroy = 0,  // dispose of it
  Unload = 1,   // unload it from where it came
  None = 2,     // leave it alone: its loader keeps it
};

class UIPackage {
 public:
  // Loads a package's description and resources: a name, a file extension and a type in; the object (or
  // null) and the dispose choice out.
  using LoadResource = std::function<engine::Ref<engine::Object>(
      const std::string& name, const std::string& extension, const assets::AssetType& type, DestroyMethod& method)>;

  ~UIPackage();
  UIPackage(const UIPackage&) = delete;
  UIPackage& operator=(const UIPackage&) = delete;

  // Adds the package described at the built-in resource path `path` ("UIUpdate/UIUpdate"); a package
  // already added from `path` is answered again. Null, with an error line, when the description is missing
  // or bad. The toolkit keeps the package until RemovePackage.
  static UIPackage* AddPackage(const std::string& path);
  // As above, with the description and every resource of the package loaded through `load`; the toolkit
  // honours each dispose choice when the package is removed.
  static UIPackage* AddPackage(const std::string& path, LoadResource load);
  static UIPackage* GetByName(const std::string& name);
  // Removes the package; resources whose choice allows it are unloaded (built-in ones always are).
  static void RemovePackage(const std::string& name);
  // Removes every package, as RemovePackage does: for tests, each of which starts with none added.
  static void ResetForTests();

  // A new object of the component `name` of the package `packageName`; null, with an error line, when
  // there is no such package or component.
  static std::unique_ptr<Widget> CreateObject(const std::string& packageName, const std::string& name);
  std::unique_ptr<Widget> CreateObject(const std::string& name);

  // The object of the item at "ui://<package>/<item>": an engine texture for an image, a UiFont for a
  // font; null when there is no such item or it cannot be loaded.
  static engine::Ref<engine::Object> GetItemAssetByURL(const std::string& url);
  engine::Ref<engine::Object> GetItemAsset(const std::string& id);

  const std::string& Name() const noexcept { return name_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  struct Item;
  UIPackage(std::string path, LoadResource load);
  static UIPackage* Add(const std::string& path, LoadResource load);
  bool Parse(const std::string& text);
  engine::Ref<engine::Object> Load(const std::string& name, const std::string& extension,
                                   const assets::AssetType& type, DestroyMethod& method);
  std::unique_ptr<Widget> Build(const std::string& name, int depth);
  std::unique_ptr<Widget> BuildChild(const nlohmann::json& child, int depth);
  void Error(const std::string& message) const;

  std::string path_;
  std::string name_;
  LoadResource load_;
  std::map<std::string, std::unique_ptr<Item>> items_;
  std::map<std::string, std::unique_ptr<nlohmann::json>> components_;
  // The CreateObject under way: the objects it may still make, and whether it was cut short (one error line
  // for the first cut, not one for each branch).
  std::size_t objectsLeft_ = 0;
  bool cutTold_ = false;
};

}  // namespace platform::ui
