#include "platform/engine/Resources.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/TextAsset.h"

namespace platform::engine {

namespace fs = std::filesystem;

namespace {
bool SafeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  for (auto& part : fs::path(path)) {
    if (part == "..") return false;
  }
  return true;
}

std::unique_ptr<Object> LoadText(const fs::path& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_unique<TextAsset>(name, std::move(bytes));
}
}  // namespace

Resources::Resources(fs::path root, Log& log) : root_(std::move(root)), log_(log) {
  for (const char* ext : {".txt", ".bytes", ".json", ".xml", ".csv", ".lua", ".html", ".yaml"}) {
    loaders_[ext] = LoadText;
  }
}

void Resources::RegisterLoader(const std::string& extension, Loader loader) { loaders_[extension] = std::move(loader); }

fs::path Resources::Find(const std::string& path) const {
  if (root_.empty() || !SafeRelative(path)) return {};
  const fs::path wanted = root_ / path;
  const fs::path dir = wanted.parent_path();
  const std::string stem = wanted.filename().string();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  // Deterministic choice when several files share the stem: the first by name with a known loader.
  std::vector<fs::path> candidates;
  for (auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const fs::path& p = entry.path();
    if (p.stem().string() == stem && loaders_.count(p.extension().string())) candidates.push_back(p);
  }
  if (candidates.empty()) return {};
  std::sort(candidates.begin(), candidates.end());
  return candidates.front();
}

Ref<Object> Resources::Load(const std::string& path) {
  if (auto it = loaded_.find(path); it != loaded_.end()) return Ref<Object>(it->second.get());
  const fs::path file = Find(path);
  if (file.empty()) return nullptr;
  std::unique_ptr<Object> object;
  try {
    object = loaders_.at(file.extension().string())(file, fs::path(path).filename().string());
  } catch (const std::exception& e) {
    log_.Error("Resources: cannot load " + file.string() + ": " + e.what());
    return nullptr;
  }
  if (!object) return nullptr;
  return Add(path, std::move(object));
}

Ref<Object> Resources::Add(const std::string& path, std::unique_ptr<Object> object) {
  auto& slot = loaded_[path];
  slot = std::move(object);
  return Ref<Object>(slot.get());
}

}  // namespace platform::engine
