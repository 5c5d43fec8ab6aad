// Any bytes as the record of verified files (verified.list), read by the cache as a start-up reads it:
// every record names a plain file with a SHA-256 hash; the cache opened again (after it rewrote a record
// with many stale lines) holds the same records; the same bytes read in two parts, as when another
// process's line is still on its way at the first look, give the same records as read whole; and the
// record written anew without one file reads back as the others.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzSupport.h"
#include "platform/assets/CacheFileSystem.h"
#include "platform/assets/Sha256.h"

namespace {

using platform::assets::detail::CacheFileSystem;
using Records = std::map<std::string, CacheFileSystem::RecordEntry, std::less<>>;

// The records a cache holds in memory, by name.
Records Held(CacheFileSystem& cache) {
  std::vector<std::string> names;
  cache.KeepOnly([&](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
  Records records;
  for (auto& name : names) {
    auto entry = cache.Recorded(name);
    FUZZ_CHECK(entry.has_value());
    records.emplace(name, *entry);
  }
  FUZZ_CHECK(records.size() == cache.RecordCount());
  return records;
}

bool Same(const Records& a, const Records& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.hash == y.second.hash && x.second.stamp == y.second.stamp;
  });
}

void Write(const std::filesystem::path& path, std::string_view text, std::ios::openmode mode = {}) {
  std::ofstream(path, std::ios::binary | mode).write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path folder = fuzz::EmptyScratchFolder();
  const auto list = folder / "verified.list";
  Write(list, text);
  CacheFileSystem whole(folder);
  whole.Open();
  const Records records = Held(whole);
  for (auto& [name, entry] : records)
    FUZZ_CHECK(platform::assets::IsPlainFileName(name) && platform::assets::IsSha256Hex(entry.hash));
  CacheFileSystem reopened(folder);
  reopened.Open();
  FUZZ_CHECK(Same(Held(reopened), records));

  // Written anew without its first file.
  if (!records.empty()) {
    const std::string gone = records.begin()->first;
    {
      CacheFileSystem::Lock lock(folder);
      FUZZ_CHECK(whole.RewriteKeeping([&](std::string_view name) { return name != gone; }).empty());
    }
    CacheFileSystem rewritten(folder);
    rewritten.Open();
    Records expected = records;
    expected.erase(gone);
    FUZZ_CHECK(Same(Held(rewritten), expected));
  }

  // In two parts, cut anywhere: a cache that found no record at its start, then looks twice.
  const std::size_t cut = std::hash<std::string_view>{}(text) % (size + 1);
  fuzz::EmptyScratchFolder();
  CacheFileSystem parts(folder);
  parts.Open();
  Write(list, text.substr(0, cut));
  parts.Refresh();
  Write(list, text.substr(cut), std::ios::app);
  parts.Refresh();
  FUZZ_CHECK(Same(Held(parts), records));
  return 0;
}
