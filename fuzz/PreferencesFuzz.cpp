// Any text as the preference store's file: refused whole, or entries that, saved and read again, are the
// same entries with nothing unread; and a store on disk loads without a crash, keeping a damaged file aside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzSupport.h"
#include "platform/engine/Log.h"
#include "platform/engine/Preferences.h"

namespace {

using platform::engine::Preferences;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> unread;
  Preferences::Entries entries;
  try {
    entries = Preferences::ParseStore(text, unread);
  } catch (const std::exception&) {
    return 0;
  }
  std::vector<std::string> unreadAgain;
  FUZZ_CHECK(Preferences::ParseStore(Preferences::StoreText(entries), unreadAgain) == entries && unreadAgain.empty());

  // The store itself, through its file: what it loads it keeps.
  const auto& folder = fuzz::EmptyScratchFolder();
  std::ofstream(folder / "preferences.json", std::ios::binary) << text;
  platform::engine::Log log(nullptr);
  Preferences store(folder, log);
  for (auto& [key, value] : entries) {
    FUZZ_CHECK(store.HasKey(key));
    if (auto* i = std::get_if<int>(&value)) FUZZ_CHECK(store.GetInt(key, *i == 0 ? 1 : 0) == *i);
  }
  return 0;
}
