/*
 * Keeps int and float settings in memory under string keys and mirrors them to a JSON file. The
 * first access by key reads the file into values_; later reads are answered from that map, while a
 * set or a successful delete rewrites the whole file through Save. Parsing and formatting are
 * separate steps without file access, so the loading and saving code alone deals with paths and
 * disk errors. Disk trouble is logged, and the values in memory stay usable. Nothing here locks,
 * so callers must not overlap calls on one object.
 */
#include "platform/engine/Preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/engine/Log.h"

namespace platform::engine {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A stored entry: {"type": "int", "value": 3} or {"type": "float", "value": 0.5}; none when it is neither.
std::optional<std::variant<int, float>> ReadEntry(const json& entry) {
  if (!entry.is_object() || !entry.contains("type") || !entry.contains("value")) return std::nullopt;
  const json& type = entry.at("type");
  const json& value = entry.at("value");
  if (type == "int" && value.is_number_integer()) {
    // The JSON parser holds non-negative integers as unsigned. Reading 18446744073709551615 as
    // int64 would give -1 and pass a range check, so this case is compared unsigned first.
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
      return static_cast<int>(v);
    }
    const auto v = value.get<std::int64_t>();
    if (!std::in_range<int>(v)) return std::nullopt;
    return static_cast<int>(v);
  }
  // A number past a float's range would read as infinity and be saved as 0.
  if (type == "float" && value.is_number() && std::fabs(value.get<double>()) <= std::numeric_limits<float>::max())
    return value.get<float>();
  return std::nullopt;
}

}  // namespace

Preferences::Preferences(fs::path folder, Log& log) : folder_(std::move(folder)), log_(log) {}

void Preferences::EnsureLoaded() {
  if (loaded_) return;
  // Set before any reading, so a missing or damaged file is dealt with once and not again at every
  // access.
  loaded_ = true;
  const fs::path path = StorePath();
  std::error_code ec;
  if (!fs::exists(path, ec)) return;

  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string problem;
  std::vector<std::string> unread;
  try {
    values_ = ParseStore(text.str(), unread);
  } catch (const std::exception& e) {
    problem = e.what();
    values_.clear();
  }
  // Parsing can fail as a whole, which leaves values_ empty, or for single entries, which leaves
  // the readable ones in place. Both cases go on to set the file aside.
  if (problem.empty() && unread.empty()) return;
  if (problem.empty()) {
    problem = "entries it cannot read:";
    for (auto& key : unread) problem += " '" + key + "'";
  }
  // Keep the damaged store for inspection.
  fs::path aside = path;
  aside += ".corrupt";
  // Finds a free name so that earlier damaged copies survive: first .corrupt, then .corrupt.1,
  // then .corrupt.2.
  for (int n = 1; fs::exists(aside, ec); ++n) {
    aside = path;
    aside += ".corrupt." + std::to_string(n);
  }
  fs::rename(path, aside, ec);
  log_.Error("Preferences: the store " + path.string() + " cannot be read (" + problem + "); kept aside as " +
             aside.string() + (values_.empty() ? ", values start from their defaults" : ", the other values stay"));
  // The values that read are written back at once, so that they outlive a run that sets nothing.
  if (!values_.empty()) Save();
}

Preferences::Entries Preferences::ParseStore(const std::string& text, std::vector<std::string>& unread) {
  json doc = json::parse(text);
  if (!doc.is_object()) throw std::runtime_error("the store is not a JSON object");
  Entries entries;
  // One damaged entry costs only itself: the player's other settings stay.
  for (auto& [key, entry] : doc.items()) {
    if (auto value = ReadEntry(entry)) {
      entries[key] = *value;
    } else {
      unread.push_back(key);
    }
  }
  return entries;
}

std::string Preferences::StoreText(const Entries& entries) {
  json doc = json::object();
  for (auto& [key, value] : entries) {
    if (auto* i = std::get_if<int>(&value)) {
      doc[key] = {{"type", "int"}, {"value", *i}};
    } else {
      float f = std::get<float>(value);
      // JSON has no NaN or infinity; such a value is stored as 0.
      doc[key] = {{"type", "float"}, {"value", std::isfinite(f) ? f : 0.0f}};
    }
  }
  return doc.dump(2) + "\n";
}

// Writes the complete text to a temporary file beside the store and renames it over the old one,
// so a failure midway leaves the previous store whole. A failed save keeps values_, and the next
// one writes everything again.
void Preferences::Save() {
  const std::string text = StoreText(values_);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const fs::path path = StorePath();
  fs::path temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  const char* data = text.data();
  std::size_t left = text.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, data, left);
    // A signal interrupted the call before any byte was written; try the same range again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    // A write may take only part of the range, so continue after the bytes it accepted.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the store's name on an
  // incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    log_.Error("Preferences: cannot write " + path.string() + ": " + std::strerror(err ? err : errno));
    return;
  }
  // Make the rename itself durable.
  int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// A key stored as a float is not converted: it gives the default, as an absent key does.
int Preferences::GetInt(const std::string& key, int defaultValue) {
  EnsureLoaded();
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* i = std::get_if<int>(&it->second)) return *i;
  return defaultValue;
}

float Preferences::GetFloat(const std::string& key, float defaultValue) {
  EnsureLoaded();
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* f = std::get_if<float>(&it->second)) return *f;
  return defaultValue;
}

bool Preferences::HasKey(const std::string& key) {
  EnsureLoaded();
  return values_.count(key) != 0;
}

void Preferences::SetInt(const std::string& key, int value) {
  EnsureLoaded();
  // Replaces an earlier value of either type, so GetFloat on this key then returns its default.
  values_[key] = value;
  Save();
}

void Preferences::SetFloat(const std::string& key, float value) {
  EnsureLoaded();
  values_[key] = value;
  Save();
}

void Preferences::DeleteKey(const std::string& key) {
  EnsureLoaded();
  // Deleting an absent key erases nothing and skips the disk write.
  if (values_.erase(key)) Save();
}

}  // namespace platform::engine
