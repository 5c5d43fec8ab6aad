// The preference store: integer and float values by key, persisted in the persistent data folder.
// Every write reaches the disk through a temporary file and an atomic rename.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

  using Value = std::variant<int, float>;
  using Entries = std::map<std::string, Value>;
  // The entries of a store's text; the keys of the entries it cannot read go to `unread`. Throws
  // std::exception when the text is not a JSON object.
  static Entries ParseStore(const std::string& text, std::vector<std::string>& unread);
  // The store's text for `entries`.
  static std::string StoreText(const Entries& entries);

 private:
  void EnsureLoaded();
  void Save();

  std::filesystem::path folder_;
  Log& log_;
  bool loaded_ = false;
  Entries values_;
};

}  // namespace platform::engine
