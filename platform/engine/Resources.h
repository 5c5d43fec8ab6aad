// Built-in resources: objects loaded by path from the built-in resources folder.
// A path names a file without its extension ("gameVersion" finds gameVersion.txt); each extension has a
// loader (text assets here; other kinds register theirs). Loaded objects stay with the engine.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/Object.h"

namespace platform::engine {

class Log;

class Resources {
 public:
  using Loader = std::function<std::unique_ptr<Object>(const std::filesystem::path& file, const std::string& name)>;

  Resources(std::filesystem::path root, Log& log);

  // The object at `path` (relative, "/"-separated, no extension), or null when there is none or the path
  // leaves the folder. Loads once, then answers from the cache.
  Ref<Object> Load(const std::string& path);
  template <class T>
  Ref<T> Load(const std::string& path) {
    return Load(path).As<T>();
  }

  // Makes files with `extension` (".txt") loadable; a later registration replaces an earlier one.
  void RegisterLoader(const std::string& extension, Loader loader);
  // Unloads `object` when the built-in resources hold it (it is destroyed; a later Load reads the file
  // again); false for an object they do not hold.
  bool Unload(const Ref<Object>& object);
  // Puts an object in place under `path` (tests and engine-made resources).
  Ref<Object> Add(const std::string& path, std::unique_ptr<Object> object);

  const std::filesystem::path& Root() const noexcept { return root_; }
  // The file that `path` names, or empty.
  std::filesystem::path Find(const std::string& path) const;

 private:
  std::filesystem::path root_;
  Log& log_;
  std::map<std::string, Loader> loaders_;
  std::map<std::string, std::unique_ptr<Object>> loaded_;
};

}  // namespace platform::engine
