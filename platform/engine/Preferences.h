// The preference store: integer and float values by key, persisted in the persistent data folder.
// Every write reaches the disk through a temporary file and an atomic rename.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace platform::engine {

class Log;

class Preferences {
 public:
  // The store lives at folder/preferences.json; it is read at the first access.
  Preferences(std::filesystem::path folder, Log& log);

  int GetInt(const std::string& key, int defaultValue = 0);
  float GetFloat(const std::string& key, float defaultValue = 0.0f);
  bool HasKey(const std::string& key);
  // Each write is on disk when it returns; a failed write is an error line and keeps the value in memory.
  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);
  void DeleteKey(const std::string& key);

  std::filesystem::path StorePath() const { return folder_ / "preferences.json"; }

 private:
  using Value = std::variant<int, float>;
  void EnsureLoaded();
  void Save();

  std::filesystem::path folder_;
  Log& log_;
  bool loaded_ = false;
  std::map<std::string, Value> values_;
};

}  // namespace platform::engine
