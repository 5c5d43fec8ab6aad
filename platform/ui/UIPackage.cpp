/*
 * Turns JSON package descriptions into widget trees and loaded assets. Adding a package parses its
 * description into items and components and enters it in a process-wide list under a unique name,
 * which the static lookups search. Building starts in CreateObject and recurses between Build and
 * BuildChild, which share one budget of objects and one flag that keeps a cut from being reported
 * at every level. Items are loaded at their first request and kept until the package goes. Bad
 * content is logged and gives null or a tree without the bad part.
 */
#include "platform/ui/UIPackage.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/engine/Engine.h"
#include "platform/engine/Font.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/Group.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UiFont.h"

namespace platform::ui {

using nlohmann::json;

namespace {

// The list holds pointers, so the addresses that AddPackage hands out stay valid as the vector
// grows, until their package is removed.
std::vector<std::unique_ptr<UIPackage>>& Packages() {
  static std::vector<std::unique_ptr<UIPackage>> packages;
  return packages;
}

// Components may hold components; a description that nests itself stops here.
constexpr int kMaxDepth = 16;
// Objects that one CreateObject builds at most: a component holding a component twice, sixteen deep, would
// make 2^16 of them.
constexpr std::size_t kMaxObjects = 10000;

// A font size, whole or with a fraction (cut); one past an int is a bad child, not undefined behaviour.
int FontSize(const json& child, int fallback) {
  const auto it = child.find("fontSize");
  if (it == child.end()) return fallback;
  const double size = it->get<double>();
  // The cast cuts toward zero, so the open bounds let 2147483647.5 through as 2147483647 but stop
  // 2147483648. Written as a negation, the test also stops a NaN, which fails both comparisons.
  if (!(size > -2147483649.0 && size < 2147483648.0)) throw std::out_of_range("\"fontSize\" is out of range");
  return static_cast<int>(size);
}

}  // namespace

// Filled in two steps: Parse sets the kind, file and font name, and GetItemAsset sets the rest at
// the first request.
struct UIPackage::Item {
  std::string kind;
  std::string file;
  std::string fontName;
  // Set before the load, so an item that failed is neither loaded nor reported again; later
  // requests give null.
  bool tried = false;
  engine::Ref<engine::Object> object;
  // Set by Load; with None the destructor leaves the object alone.
  DestroyMethod method = DestroyMethod::None;
  // For a font item only: the toolkit's font made from `object`, and what requests are given in
  // its place.
  std::unique_ptr<UiFont> font;
};

UIPackage::UIPackage(std::string path, LoadResource load) : path_(std::move(path)), load_(std::move(load)) {}

UIPackage::~UIPackage() {
  // Without an engine (the end of the process) its resources have gone with it.
  auto* engine = engine::Engine::TryCurrent();
  if (!engine) return;
  for (auto& [id, item] : items_) {
    if (item->object && item->method != DestroyMethod::None) engine->Builtin().Unload(item->object);
  }
}

UIPackage* UIPackage::AddPackage(const std::string& path) { return Add(path, nullptr); }

UIPackage* UIPackage::AddPackage(const std::string& path, LoadResource load) { return Add(path, std::move(load)); }

UIPackage* UIPackage::Add(const std::string& path, LoadResource load) {
  // A path added before gives the same package again, and the `load` passed this time is dropped.
  for (auto& package : Packages()) {
    if (package->path_ == path) return package.get();
  }
  std::unique_ptr<UIPackage> package(new UIPackage(path, std::move(load)));
  DestroyMethod method = DestroyMethod::None;
  auto description = package->Load(path, ".json", assets::AssetType::Of<engine::TextAsset>(), method).As<engine::TextAsset>();
  if (!description) {
    package->Error("no interface package description at '" + path + "'");
    return nullptr;
  }
  const bool parsed = package->Parse(description->Text());
  // Parse has copied all it needs, so the description can go now, whether or not it parsed.
  if (method != DestroyMethod::None) engine::Engine::Current().Builtin().Unload(description);
  if (!parsed) return nullptr;
  // The name is known only after parsing. It must be unique, since GetByName returns the first
  // match.
  if (GetByName(package->name_)) {
    package->Error("a package named '" + package->name_ + "' has been added already");
    return nullptr;
  }
  Packages().push_back(std::move(package));
  return Packages().back().get();
}

// Only the package name is required. Items are checked here, so one without a kind or file fails
// the whole package, while components are just copied and their mistakes show when they are built.
bool UIPackage::Parse(const std::string& text) {
  try {
    const json doc = json::parse(text);
    name_ = doc.at("name").get<std::string>();
    if (auto it = doc.find("items"); it != doc.end()) {
      for (auto& [id, value] : it->items()) {
        auto item = std::make_unique<Item>();
        item->kind = value.at("kind").get<std::string>();
        item->file = value.at("file").get<std::string>();
        item->fontName = value.value("name", id);
        items_[id] = std::move(item);
      }
    }
    if (auto it = doc.find("components"); it != doc.end()) {
      for (auto& [name, value] : it->items()) components_[name] = std::make_unique<json>(value);
    }
    return true;
  } catch (const std::exception& e) {
    Error("bad description at '" + path_ + "': " + e.what());
    return false;
  }
}

engine::Ref<engine::Object> UIPackage::Load(const std::string& name, const std::string& extension,
                                            const assets::AssetType& type, DestroyMethod& method) {
  if (load_) return load_(name, extension, type, method);
  // The built-in resources are asked by name alone; the extension and type serve only a load
  // function given to AddPackage.
  method = DestroyMethod::Unload;
  return engine::Engine::Current().Builtin().Load(name);
}

UIPackage* UIPackage::GetByName(const std::string& name) {
  for (auto& package : Packages()) {
    if (package->name_ == name) return package.get();
  }
  return nullptr;
}

// Destroys the package and with it the items it loaded, so pointers to it from AddPackage end
// here. An unknown name changes nothing.
void UIPackage::RemovePackage(const std::string& name) {
  std::erase_if(Packages(), [&](const std::unique_ptr<UIPackage>& p) { return p->name_ == name; });
}

void UIPackage::ResetForTests() { Packages().clear(); }

std::unique_ptr<Widget> UIPackage::CreateObject(const std::string& packageName, const std::string& name) {
  UIPackage* package = GetByName(packageName);
  if (!package) {
    engine::Engine::Current().GetLog().Error("UIPackage: no package '" + packageName + "' has been added");
    return nullptr;
  }
  return package->CreateObject(name);
}

std::unique_ptr<Widget> UIPackage::CreateObject(const std::string& name) {
  // Reset here and not in Build, so nested components draw on the same budget as the outermost
  // one.
  objectsLeft_ = kMaxObjects;
  cutTold_ = false;
  return Build(name, 0);
}

// The first slash after the prefix splits package from item: "shop/icons/coin" is item
// "icons/coin" of package "shop". Any part that does not match gives null without a log line.
engine::Ref<engine::Object> UIPackage::GetItemAssetByURL(const std::string& url) {
  constexpr std::string_view prefix = ImageLoader::kPackageItemPrefix;
  if (!url.starts_with(prefix)) return nullptr;
  const std::string rest = url.substr(prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return nullptr;
  UIPackage* package = GetByName(rest.substr(0, slash));
  return package ? package->GetItemAsset(rest.substr(slash + 1)) : nullptr;
}

engine::Ref<engine::Object> UIPackage::GetItemAsset(const std::string& id) {
  auto it = items_.find(id);
  if (it == items_.end()) return nullptr;
  Item& item = *it->second;
  if (!item.tried) {
    item.tried = true;
    // Resources sit beside the description.
    const auto slash = path_.rfind('/');
    // With the path "ui/main" and the file "coin" this is "ui/coin"; a path without a slash gives
    // "coin".
    const std::string resource = (slash == std::string::npos ? "" : path_.substr(0, slash + 1)) + item.file;
    if (item.kind == "image") {
      item.object = Load(resource, ".png", assets::AssetType::Of<engine::Texture2D>(), item.method).As<engine::Texture2D>();
    } else if (item.kind == "font") {
      if (auto font = Load(resource, ".ttf", assets::AssetType::Of<engine::Font>(), item.method).As<engine::Font>()) {
        item.object = font;
        item.font = std::make_unique<DynamicFont>(item.fontName, font);
      }
    } else {
      Error("item '" + id + "' has an unknown kind '" + item.kind + "'");
    }
    if (!item.object) Error("item '" + id + "' cannot be loaded from '" + resource + "'");
  }
  // The item owns this font, so it lasts no longer than the package.
  if (item.font) return engine::Ref<engine::Object>(item.font.get());
  return item.object;
}

std::unique_ptr<Widget> UIPackage::Build(const std::string& name, int depth) {
  auto it = components_.find(name);
  if (it == components_.end()) {
    Error("no component '" + name + "'");
    return nullptr;
  }
  // The outermost component has depth 0, so depths 0 to 15 are built and a component at 16 is left
  // out of its parent.
  if (depth >= kMaxDepth) {
    if (!cutTold_) Error("component '" + name + "' nests too deep");
    cutTold_ = true;
    return nullptr;
  }
  const json& desc = *it->second;
  auto container = std::make_unique<Container>();
  container->SetName(name);
  std::vector<std::pair<Widget*, std::string>> members;
  try {
    if (auto size = desc.find("size"); size != desc.end())
      container->SetSize(size->at(0).get<float>(), size->at(1).get<float>());
  } catch (const std::exception& e) {
    Error("component '" + name + "': bad size: " + e.what());
  }
  // The value lookup throws on anything but an object, and no handler encloses it here; such a
  // component becomes an empty container.
  const json children = desc.is_object() ? desc.value("children", json::array()) : json::array();
  for (const json& child : children) {
    if (objectsLeft_ == 0) {
      if (!cutTold_) Error("component '" + name + "' makes more than " + std::to_string(kMaxObjects) + " objects");
      cutTold_ = true;
      break;
    }
    // Taken before the child is built, so one that fails counts too.
    --objectsLeft_;
    // A bad child is left out; its siblings are still built.
    try {
      auto widget = BuildChild(child, depth);
      if (!widget) continue;
      Widget& added = container->AddChild(std::move(widget));
      if (auto group = child.find("group"); group != child.end()) members.emplace_back(&added, group->get<std::string>());
    } catch (const std::exception& e) {
      Error("component '" + name + "': bad child " + child.dump() + ": " + e.what());
    }
  }
  // Groups are joined once all children exist, so a child may name a group listed after it.
  for (auto& [member, groupName] : members) {
    Widget* group = container->GetChild(groupName);
    if (group && group->As<Group>() && group != member) member->SetGroup(group->As<Group>());
    else Error("component '" + name + "': '" + member->Name() + "' names no group '" + groupName + "'");
  }
  return container;
}

std::unique_ptr<Widget> UIPackage::BuildChild(const json& child, int depth) {
  const std::string kind = child.value("kind", "");
  const std::string name = child.value("name", "");
  std::unique_ptr<Widget> widget;
  if (kind == "text") {
    auto text = std::make_unique<TextField>();
    TextFormat format;
    format.font = child.value("font", "");
    format.size = FontSize(child, format.size);
    format.color = child.value("color", format.color);
    // The format goes first: SetText on a field without a font would look up the default one, even
    // for a child that names another.
    text->SetTextFormat(std::move(format));
    text->SetText(child.value("text", ""));
    widget = std::move(text);
  } else if (kind == "progress") {
    auto bar = std::make_unique<ProgressBar>();
    bar->SetRange(child.value("min", 0.0), child.value("max", 100.0));
    bar->SetValue(child.value("value", 0.0));
    widget = std::move(bar);
  } else if (kind == "button") {
    auto button = std::make_unique<Button>();
    button->SetTitle(child.value("title", ""));
    widget = std::move(button);
  } else if (kind == "group") {
    widget = std::make_unique<Group>();
  } else if (kind == "image") {
    auto image = std::make_unique<Image>();
    std::string src = child.value("src", "");
    // In package "shop" a bare "coin" becomes the prefix and "shop/coin", the form
    // GetItemAssetByURL takes apart. A source that already has the prefix may point into another
    // package.
    if (!src.empty() && !src.starts_with(ImageLoader::kPackageItemPrefix))
      src = std::string(ImageLoader::kPackageItemPrefix) + name_ + "/" + src;
    image->SetSource(std::move(src));
    widget = std::move(image);
  } else if (kind == "loader") {
    auto loader = ToolkitSettings::MakeLoader();
    loader->SetUrl(child.value("url", ""));
    widget = std::move(loader);
  } else if (kind == "component") {
    // The nested container comes back with its component's name and size; the child's own name,
    // and its rect if it has one, replace them below. On null Build has already logged why.
    widget = Build(child.value("src", ""), depth + 1);
    if (!widget) return nullptr;
  } else {
    Error("child '" + name + "' has an unknown kind '" + kind + "'");
    return nullptr;
  }
  // Reported, but the child is still built.
  if (name.empty()) Error("a child of kind '" + kind + "' has no name");
  widget->SetName(name);
  // Position, then size. A rect with fewer than four numbers throws, and Build then drops the
  // child.
  if (auto rect = child.find("rect"); rect != child.end()) {
    widget->SetPosition(rect->at(0).get<float>(), rect->at(1).get<float>());
    widget->SetSize(rect->at(2).get<float>(), rect->at(3).get<float>());
  }
  widget->SetVisible(child.value("visible", true));
  return widget;
}

// The path stands in until Parse has read the name, so a description that fails before that can
// still be told apart.
void UIPackage::Error(const std::string& message) const {
  engine::Engine::Current().GetLog().Error("UIPackage '" + (name_.empty() ? path_ : name_) + "': " + message);
}

}  // namespace platform::ui
