// The cache file system on its own: the paths it makes from a manifest's names, and its record of verified
// files as several processes share it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/assets/CacheFileSystem.h"
#include "tests/support/EngineRig.h"

namespace {

using namespace platform::assets;
using platform::assets::detail::CacheFileSystem;

// Reads the file's bytes unchanged through stream buffer iterators, with the empty braces standing
// for the end iterator. A file that cannot be opened yields an empty string, not an error, so a
// comparison with expected text fails on its own.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A refused name shows as an empty path, and that is what the callers have to test for. BundlePath
// sees the file name alone, while TempPath also takes the hash from the record, so a bad hash
// empties only the temporary path.
TEST(CacheFileSystemTest, PathsMadeFromManifestNamesNeverLeaveTheirFolder) {
  const std::filesystem::path root = "/data/Packages/DefaultPackage";
  CacheFileSystem cache(root);
  const std::string hash(64, 'a');
  struct Case {
    const char* fileName;
    std::string fileHash;
    bool bundleInside;
    bool tempInside;
  };
  // The hash rows show what TempPath accepts: 64 lower-case hex digits pass, while a path, 64
  // capital letters or 63 digits give an empty path. The name rows fail for both paths.
  const Case cases[] = {
      {"hot_8afe34d6.bundle", hash, true, true},
      {"hot_8afe34d6.bundle", "x/../../../../tmp/y", true, false},
      {"hot_8afe34d6.bundle", std::string(64, 'A'), true, false},
      {"hot_8afe34d6.bundle", hash.substr(1), true, false},
      {"../../escape", hash, false, false},
      {"sub/file", hash, false, false},
      {"..", hash, false, false},
      {"", hash, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " " + c.fileHash);
    BundleRecord b;
    b.fileName = c.fileName;
    b.fileHash = c.fileHash;
    auto bundle = cache.BundlePath(b.fileName);
    auto temp = cache.TempPath(b);
    EXPECT_EQ(bundle.empty(), !c.bundleInside) << bundle;
    EXPECT_EQ(temp.empty(), !c.tempInside) << temp;
    // The parent check alone would miss "..", because the parent of "BundleFiles/.." as written is
    // still "BundleFiles". For that row the emptiness check above does the work.
    if (!bundle.empty()) EXPECT_EQ(bundle.parent_path(), root / "BundleFiles");
    if (!temp.empty()) EXPECT_EQ(temp.parent_path(), root / "Downloading");
  }
  EXPECT_EQ(cache.ManifestPath("DefaultPackage", "2").parent_path(), root / "ManifestFiles");
  EXPECT_TRUE(cache.ManifestPath("DefaultPackage", "2/../../../x").empty());
  EXPECT_TRUE(cache.ManifestHashPath("DefaultPackage", "2/../../../x").empty());
}

TEST(CacheFileSystemTest, ARecordWrittenBeforeOpensAndWhatAnotherCacheRecordsIsReadOnTheNextLook) {
  testing_support::TempDir dir;
  const auto root = dir.Path();
  std::filesystem::create_directories(root / "BundleFiles");
  // Writes a real file and returns a record for it. The stream is a temporary, so the bytes are on
  // disk before a stamp is taken. The hash is the name's first letter 64 times, not the hash of
  // the bytes, so names must start with a hex digit, and a file can count as cached only through
  // its recorded line.
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(root / "BundleFiles" / name, std::ios::binary) << bytes;
    BundleRecord b;
    b.fileName = name;
    b.fileSize = bytes.size();
    b.fileHash = std::string(64, name[0]);
    return b;
  };
  // One line of the record: hash, size, modification time in nanoseconds, inode and name, parted
  // by spaces. The stamp is dereferenced unchecked, so the file has to exist when it is taken.
  auto line = [](const BundleRecord& b, const std::optional<detail::FileStamp>& s) {
    return b.fileHash + " " + std::to_string(s->size) + " " + std::to_string(s->mtimeNs) + " " + std::to_string(s->inode) +
           " " + b.fileName + "\n";
  };
  const BundleRecord a = file("a.bundle", "aaaa"), b = file("b.bundle", "bbbbbb"), c = file("c.bundle", "cc");
  const auto stampA = CacheFileSystem::Stamp(root / "BundleFiles" / a.fileName);
  // As an earlier build wrote it: a header, a line for "a" many times over (a record appended to at each
  // verification), and a last line cut short by a crash.
  std::string text = "verified-files 1\n";
  for (int i = 0; i < 100; ++i) text += line(a, stampA);
  // 70 characters cover the 64 of the hash, a space, the size "6", another space and the first
  // three digits of the time, so the line has neither inode nor name.
  text += line(b, CacheFileSystem::Stamp(root / "BundleFiles" / b.fileName)).substr(0, 70);
  std::ofstream(root / "verified.list", std::ios::binary) << text;

  CacheFileSystem first(root);
  first.Open();
  EXPECT_TRUE(first.IsCached(a));
  // The file "b" is whole on disk, yet its cut line counts for nothing.
  EXPECT_FALSE(first.IsCached(b));
  // Written anew, one line for each file.
  EXPECT_EQ(ReadAll(root / "verified.list"), "verified-files 1\n" + line(a, stampA));

  // Another process's cache records "b", after a line cut short by a crash, then "c".
  std::ofstream(root / "verified.list", std::ios::binary | std::ios::app) << line(c, stampA).substr(0, 70);
  CacheFileSystem second(root);
  second.Open();
  second.AppendRecords({{b, *CacheFileSystem::Stamp(root / "BundleFiles" / b.fileName)}});
  // The first cache answers from what it has read so far; the new line counts only after Refresh.
  EXPECT_FALSE(first.IsCached(b));
  const auto changes = first.Changes();
  first.Refresh();
  EXPECT_TRUE(first.IsCached(b));
  EXPECT_GT(first.Changes(), changes);
  first.Refresh();  // nothing new
  // Exactly one more than before the two calls: the first Refresh raised the count once, however
  // many lines it read, and the second left it alone.
  EXPECT_EQ(first.Changes(), changes + 1);
  second.AppendRecords({{c, *CacheFileSystem::Stamp(root / "BundleFiles" / c.fileName)}});
  first.Refresh();
  EXPECT_TRUE(first.IsCached(c));

  // A record that another process wrote anew (a new file, shorter than what was read of the old one) is
  // read whole again.
  {
    CacheFileSystem::Lock lock(root);
    // The predicate returns true for names to keep, so this drops the line of "a" and no other. An
    // empty string means success. The block ends the lock before the next append.
    ASSERT_EQ(second.RewriteKeeping([](std::string_view name) { return name != "a.bundle"; }), "");
  }
  const BundleRecord d = file("d.bundle", "dddd");
  second.AppendRecords({{d, *CacheFileSystem::Stamp(root / "BundleFiles" / d.fileName)}});
  first.Refresh();
  EXPECT_TRUE(first.IsCached(d));
  CacheFileSystem third(root);
  third.Open();
  EXPECT_FALSE(third.IsCached(a));
  for (auto* kept : {&b, &c, &d}) EXPECT_TRUE(third.IsCached(*kept)) << kept->fileName;
}

TEST(CacheFileSystemTest, ARecordOfAnotherFormatCountsForNothingAlsoAsItGrowsUntilOneOfThisFormatReplacesIt) {
  testing_support::TempDir dir;
  const auto root = dir.Path();
  std::filesystem::create_directories(root / "BundleFiles");
  std::ofstream(root / "BundleFiles" / "a.bundle", std::ios::binary) << "aaaa";
  BundleRecord a;
  a.fileName = "a.bundle";
  a.fileSize = 4;
  a.fileHash = std::string(64, 'a');
  const auto stamp = *CacheFileSystem::Stamp(root / "BundleFiles" / a.fileName);
  const std::string line = a.fileHash + " 4 " + std::to_string(stamp.mtimeNs) + " " + std::to_string(stamp.inode) +
                           " a.bundle\n";
  std::ofstream(root / "verified.list", std::ios::binary) << "verified-files 2\n";
  CacheFileSystem cache(root);
  cache.Open();
  std::ofstream(root / "verified.list", std::ios::binary | std::ios::app) << line;
  // The line just added is well formed and matches the file, so only the header read earlier can
  // keep it from counting.
  cache.Refresh();
  EXPECT_FALSE(cache.IsCached(a));
  // The new record has the same length as the old one, since the headers differ in one digit. Its
  // size therefore cannot reveal the exchange; the cache has to notice that the rename put another
  // file in place.
  std::ofstream(root / "verified.list.new", std::ios::binary) << "verified-files 1\n" + line;
  std::filesystem::rename(root / "verified.list.new", root / "verified.list");
  cache.Refresh();
  EXPECT_TRUE(cache.IsCached(a));
}

}  // namespace
