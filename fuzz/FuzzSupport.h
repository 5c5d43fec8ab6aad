// What several fuzz targets share: a quiet engine for code that logs or needs one, and a scratch folder for
// code that reads its file from disk.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/engine/Engine.h"

namespace fuzz {

// The process's engine, made at the first call, logging nowhere.
inline platform::engine::Engine& QuietEngine() {
  static platform::engine::Engine engine([] {
    platform::engine::EngineConfig config;
    config.logStream = nullptr;
    return config;
  }());
  return engine;
}

// An empty folder of this process under TMPDIR, emptied again at each call and removed at exit.
inline const std::filesystem::path& EmptyScratchFolder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("fuzz." + std::to_string(::getpid()));
    std::atexit([] { std::filesystem::remove_all(folder); });
    return path;
  }();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace fuzz
