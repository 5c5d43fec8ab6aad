// Host play against a loopback resource server: version request, manifest update checked against its hash
// file, the cache that a later start finds again without the network, bundles taken from the built-in file
// system, files on disk that count only once verified, and the clearing of unused files.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/TextAsset.h"
#include "tests/support/HostPlayFixture.h"

namespace {

using namespace platform::assets;
using platform::engine::TextAsset;
using testing_support::Fault;
using testing_support::ReadAll;

// Each test drives a package through the same order: InitHost, then UpdateManifest, then a
// downloader or a load. The expected values come from manifest_, which describes what was last
// packed for the server, and from the files in serverFolder_ and content_. A later start is played
// by AssetSystem::Destroy followed by another InitHost over the same cache folder, so what
// survives does so on disk.
class HostPlayTest : public testing_support::HostPlayFixture {
 protected:
  // The list of files is fixed when the downloader is created, so the manifest must be active
  // before this is called. A failed ASSERT leaves only this helper; the calling test runs on with
  // the failure noted.
  void DownloadAll(ResourcePackage& package) {
    auto downloader = package.CreateResourceDownloader(10, 3, 60);
    downloader->BeginDownload();
    Wait(*downloader);
    ASSERT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
  }
  // Failures come back as text, "no handle" or "failed: " and the error, so a test can compare the
  // result in one expression or look for the prefix when it expects a failure.
  std::string LoadText(const std::string& location) {
    auto handle = AssetSystem::LoadAssetAsync<TextAsset>(location);
    if (!handle) return "no handle";
    Wait(*handle);
    if (handle->Status() != OperationStatus::Succeeded) return "failed: " + handle->LastError();
    // The text is copied out before Release, so nothing is read through the handle afterwards.
    std::string text = handle->GetAssetObject<TextAsset>()->Text();
    handle->Release();
    return text;
  }
  // Sums the sizes in manifest_, so after another Pack the total follows the new contents.
  std::uint64_t TotalBytes() const {
    std::uint64_t total = 0;
    for (auto& b : manifest_.bundles) total += b.fileSize;
    return total;
  }
};

TEST_F(HostPlayTest, FetchesVersionAndManifestThenDownloadsEveryBundleAndLoadsFromTheCache) {
  auto& package = InitHost();
  auto version = package.RequestPackageVersionAsync(true, 60);
  Wait(*version);
  ASSERT_EQ(version->Status(), OperationStatus::Succeeded) << version->Error();
  EXPECT_EQ(version->PackageVersion(), "2");
  auto requests = server_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/res/2/DefaultPackage.version");
  EXPECT_EQ(requests[0].query.rfind("t=", 0), 0u) << requests[0].query;  // time ticks: a fresh address each time

  UpdateManifest(package);
  EXPECT_EQ(package.PackageVersion(), "2");
  EXPECT_EQ(server_->Count("DefaultPackage_2.manifest.sha256"), 1u);
  // The cached manifest is stored byte for byte rather than written out again from its parsed
  // form, so it can still be checked against the hash file.
  EXPECT_EQ(ReadAll(CacheFolder() / "ManifestFiles" / "DefaultPackage_2.manifest.json"),
            ReadAll(serverFolder_ / "DefaultPackage_2.manifest.json"));

  auto downloader = package.CreateResourceDownloader(10, 3, 60);
  // The cache starts empty and nothing is shipped with the build here, so every bundle of the
  // manifest has to be listed.
  EXPECT_EQ(downloader->TotalDownloadCount(), static_cast<int>(manifest_.bundles.size()));
  EXPECT_EQ(downloader->TotalDownloadBytes(), static_cast<std::int64_t>(TotalBytes()));
  std::vector<DownloadProgressData> reports;
  downloader->SetProgressCallback([&](const DownloadProgressData& d) { reports.push_back(d); });
  int errors = 0;
  downloader->SetErrorCallback([&](const DownloadErrorData&) { ++errors; });
  downloader->BeginDownload();
  Wait(*downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
  EXPECT_EQ(errors, 0);
  // Guards the calls to back() below, which need at least one report.
  ASSERT_FALSE(reports.empty());
  // Compares each report with the one before it, hence the start at 1: the byte count may stand
  // still but not fall.
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_GE(reports[i].currentDownloadBytes, reports[i - 1].currentDownloadBytes);
  EXPECT_EQ(reports.back().currentDownloadCount, reports.back().totalDownloadCount);
  EXPECT_EQ(reports.back().currentDownloadBytes, static_cast<std::int64_t>(TotalBytes()));
  for (auto& b : manifest_.bundles) EXPECT_EQ(ReadAll(CachedBundle(b.fileName)), ReadAll(serverFolder_ / b.fileName));
  // Finished downloads leave no temporary behind.
  EXPECT_TRUE(std::filesystem::is_empty(CacheFolder() / "Downloading"));

  EXPECT_EQ(LoadText("HotGroup_Hello.txt"), ReadAll(content_ / "Hello.txt"));  // enciphered, depends on "ui"
  EXPECT_EQ(LoadText("DatasGroup_big").size(), kBigBytes);
  // A new downloader is needed to see the change, since the count belongs to the moment of
  // creation.
  EXPECT_EQ(package.CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
}

TEST_F(HostPlayTest, ALaterStartWithoutTheNetworkServesTheCachedManifestAndBundles) {
  auto& first = InitHost();
  UpdateManifest(first);
  DownloadAll(first);
  AssetSystem::Destroy();
  // The server goes away before the second start, so anything that start serves must come from
  // disk.
  server_.reset();
  rig_.Restart();

  auto& package = InitHost("http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()));
  auto version = package.RequestPackageVersionAsync(true, 60);
  Wait(*version);
  EXPECT_EQ(version->Status(), OperationStatus::Failed);
  // The failed version request does not stand in the way: the version is passed by name, and the
  // manifest cached for it is enough.
  UpdateManifest(package);
  EXPECT_EQ(package.CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
  EXPECT_EQ(LoadText("HotGroup_Hello.txt"), ReadAll(content_ / "Hello.txt"));
}

TEST_F(HostPlayTest, AManifestThatFailsItsHashFileIsRefusedAndNothingIsStored) {
  auto manifestPath = serverFolder_ / "DefaultPackage_2.manifest.json";
  // The added newline keeps the JSON valid, so a parser would accept the file and only the
  // comparison with the hash can refuse it.
  std::ofstream(manifestPath, std::ios::binary | std::ios::app) << "\n";  // still valid JSON, other bytes

  auto& package = InitHost();
  auto update = package.UpdatePackageManifestAsync("2", 3);
  Wait(*update);
  ASSERT_EQ(update->Status(), OperationStatus::Failed);
  EXPECT_NE(update->Error().find("does not match its hash file"), std::string::npos) << update->Error();
  EXPECT_FALSE(std::filesystem::exists(CacheFolder() / "ManifestFiles" / "DefaultPackage_2.manifest.json"));
  // A refused update leaves no active version, besides leaving no file in the cache.
  EXPECT_EQ(package.PackageVersion(), "");
}

TEST_F(HostPlayTest, AWholeCachedManifestIsKeptAndUsedWhenTheServerOneIsDamaged) {
  UpdateManifest(InitHost());
  AssetSystem::Destroy();
  rig_.Restart();
  // Damaged only after the first start has cached a good copy, so a second fetch would show up as
  // a failed update.
  std::ofstream(serverFolder_ / "DefaultPackage_2.manifest.json", std::ios::trunc) << "{ damaged";
  auto cached = ReadAll(CacheFolder() / "ManifestFiles" / "DefaultPackage_2.manifest.json");

  auto& package = InitHost();
  UpdateManifest(package);
  EXPECT_EQ(package.PackageVersion(), "2");
  EXPECT_EQ(ReadAll(CacheFolder() / "ManifestFiles" / "DefaultPackage_2.manifest.json"), cached);
  EXPECT_EQ(server_->Count("DefaultPackage_2.manifest.json"), 1u);  // the first start's fetch only

  // A cached copy damaged on disk is not used: the server's (damaged) one is fetched and refused.
  AssetSystem::Destroy();
  rig_.Restart();
  // One added space leaves valid JSON but other bytes, so the copy has to be checked by hash and
  // not merely parsed. The count of 2 below proves that the server was asked again.
  std::ofstream(CacheFolder() / "ManifestFiles" / "DefaultPackage_2.manifest.json", std::ios::app) << " ";
  auto& again = InitHost();
  auto update = again.UpdatePackageManifestAsync("2", 3);
  Wait(*update);
  EXPECT_EQ(update->Status(), OperationStatus::Failed);
  EXPECT_EQ(server_->Count("DefaultPackage_2.manifest.json"), 2u);
}

TEST_F(HostPlayTest, VersionRequestFailuresNameTheFileAndTheFallbackServesWhenTheMainAddressFails) {
  // The fault covers a single request: the same server answers the version request further down.
  server_->SetFault("DefaultPackage.version", Fault::NotFound, 1);
  auto& package = InitHost();
  auto failed = package.RequestPackageVersionAsync(false, 60);
  Wait(*failed);
  // With time ticks turned off the address carries no query at all.
  EXPECT_EQ(server_->Requests().back().query, "");
  ASSERT_EQ(failed->Status(), OperationStatus::Failed);
  EXPECT_NE(failed->Error().find("DefaultPackage.version"), std::string::npos) << failed->Error();
  EXPECT_NE(failed->Error().find("HTTP 404"), std::string::npos) << failed->Error();

  AssetSystem::Destroy();
  // The main address is a port where nobody listens and the fallback is the live server, so the
  // version, the manifest and the bundles all have to arrive through the fallback.
  auto& other = InitHost("http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()), server_->Root());
  auto version = other.RequestPackageVersionAsync(false, 60);
  Wait(*version);
  ASSERT_EQ(version->Status(), OperationStatus::Succeeded) << version->Error();
  EXPECT_EQ(version->PackageVersion(), "2");
  UpdateManifest(other);
  DownloadAll(other);
  EXPECT_EQ(LoadText("DatasGroup_big").size(), kBigBytes);
}

TEST_F(HostPlayTest, AVersionRequestWithTimeTicksAsksTheSameRootOnceForBothAddresses) {
  // The single fault makes a repeat visible: a second request to the same root would be answered,
  // and the operation would succeed instead of failing.
  server_->SetFault("DefaultPackage.version", Fault::NotFound, 1);
  auto& package = InitHost();  // main and fallback: the same root
  auto failed = package.RequestPackageVersionAsync(true, 60);
  Wait(*failed);
  EXPECT_EQ(failed->Status(), OperationStatus::Failed);
  EXPECT_EQ(server_->Count("DefaultPackage.version"), 1u);
}

TEST_F(HostPlayTest, BundlesShippedWithTheManifestsHashComeFromTheBuiltinFileSystem) {
  // Built-in: version 1 of the same content; version 2 changes only the "big" bundle.
  testing_support::PackInto(content_, rig_.BuiltinPath() / "Packages" / "DefaultPackage");
  // Appending 4 bytes after the built-in pack was made changes "big" alone, which is why the text
  // loaded at the end has kBigBytes + 4 characters.
  std::ofstream(content_ / "big.txt", std::ios::app) << "more";
  manifest_ = Pack("2");
  auto& package = InitHost();
  UpdateManifest(package);
  auto downloader = package.CreateResourceDownloader(10, 3, 60);
  // An ASSERT, because the next line reads the first entry of the list.
  ASSERT_EQ(downloader->TotalDownloadCount(), 1);
  EXPECT_EQ(downloader->Files()[0].bundleName, "big");
  EXPECT_EQ(LoadText("HotGroup_Hello.txt"), ReadAll(content_ / "Hello.txt"));  // from the built-in files
  EXPECT_EQ(LoadText("DatasGroup_big").rfind("failed:", 0), 0u);                   // not downloaded yet
  downloader->BeginDownload();
  Wait(*downloader);
  EXPECT_EQ(LoadText("DatasGroup_big").size(), kBigBytes + 4);
  // The text loaded above could equally have come from the server; the request count of zero shows
  // that "hot" was never fetched.
  EXPECT_EQ(server_->Count(Bundle("hot").fileName), 0u);
}

TEST_F(HostPlayTest, FilesOnDiskCountAsCachedOnlyWhenTheirSizeAndHashMatch) {
  // This start only puts the manifest in the cache. The system is then destroyed, so the files
  // planted below are first met by the next start.
  UpdateManifest(InitHost());
  AssetSystem::Destroy();
  std::filesystem::create_directories(CacheFolder() / "BundleFiles");
  auto& ui = Bundle("ui");
  auto& hot = Bundle("hot");
  auto& big = Bundle("big");
  // Whole but never recorded (a run that ended between rename and record): hashed once, then counted.
  std::filesystem::copy_file(serverFolder_ / ui.fileName, CachedBundle(ui.fileName));
  // The right size, other bytes (a file damaged on disk).
  std::string bytes = ReadAll(serverFolder_ / hot.fileName);
  // Flips one bit in the middle byte, which keeps the size and changes the hash.
  bytes[bytes.size() / 2] ^= 1;
  std::ofstream(CachedBundle(hot.fileName), std::ios::binary) << bytes;
  // A half-written file under the cached name.
  std::ofstream(CachedBundle(big.fileName), std::ios::binary) << ReadAll(serverFolder_ / big.fileName).substr(0, 1000);

  auto& package = InitHost();
  UpdateManifest(package);
  auto downloader = package.CreateResourceDownloader(10, 3, 60);
  std::set<std::string> listed;
  for (auto& f : downloader->Files()) listed.insert(f.bundleName);
  EXPECT_FALSE(listed.contains("ui"));
  EXPECT_TRUE(listed.contains("hot"));
  EXPECT_TRUE(listed.contains("big"));
  // Finding "ui" in the record shows that the hashing was written down, so a later start need not
  // repeat it.
  EXPECT_NE(ReadAll(CacheFolder() / "verified.list").find(ui.fileName), std::string::npos);

  // The record holds the file's stamp: a file changed on disk afterwards no longer counts.
  downloader->BeginDownload();
  Wait(*downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
  AssetSystem::Destroy();
  // The new content is as long as the old, so the size gives nothing away; the recorded stamp no
  // longer fits, and the hash of the "z" bytes fails as well. The other two bundles were just
  // downloaded, so "ui" is the only one listed afterwards.
  std::ofstream(CachedBundle(ui.fileName), std::ios::binary | std::ios::trunc) << std::string(ui.fileSize, 'z');
  auto& later = InitHost();
  UpdateManifest(later);
  auto again = later.CreateResourceDownloader(10, 3, 60);
  ASSERT_EQ(again->TotalDownloadCount(), 1);
  EXPECT_EQ(again->Files()[0].bundleName, "ui");
}

TEST_F(HostPlayTest, ClearingUnusedBundleFilesRemovesWhatTheManifestNoLongerUses) {
  auto& package = InitHost();
  UpdateManifest(package);
  DownloadAll(package);
  // No bundle in the manifest has this name, which is what marks the file as unused.
  std::ofstream(CachedBundle("old_00000000.bundle")) << "old";
  const auto downloading = CacheFolder() / "Downloading";
  std::ofstream(downloading / ("old_00000000.bundle." + std::string(64, 'a') + ".part")) << "o";
  // The manifest names it, but an empty temporary has nothing to resume.
  const auto& big = Bundle("big");
  // Opening the stream is enough to create a file of zero bytes.
  std::ofstream(downloading / (big.fileName + "." + big.fileHash + ".part"));
  // One that a downloader holds (here, through a lock of the test's own) stays, whatever it is.
  const auto held = downloading / ("held_00000000.bundle." + std::string(64, 'b') + ".part");
  std::ofstream(held) << "h";
  int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  // flock ties the lock to this opening of the file, so another opening conflicts with it even
  // within the same process. LOCK_NB makes a failure show at once instead of blocking the test.
  // The descriptor stays open until the clearing has ended, because closing it would give up the
  // lock.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  auto clear = package.ClearCacheFilesAsync(ClearCacheMode::ClearUnusedBundleFiles);
  Wait(*clear);
  ::close(holder);
  ASSERT_EQ(clear->Status(), OperationStatus::Succeeded) << clear->Error();
  EXPECT_FALSE(std::filesystem::exists(CachedBundle("old_00000000.bundle")));
  std::vector<std::filesystem::path> left(std::filesystem::directory_iterator(downloading), {});
  // Comparing the whole listing proves both things at once: the held file stays, and the unknown
  // and the empty temporaries are gone.
  EXPECT_EQ(left, std::vector<std::filesystem::path>{held});
  for (auto& b : manifest_.bundles) EXPECT_TRUE(std::filesystem::exists(CachedBundle(b.fileName))) << b.fileName;
  EXPECT_EQ(package.CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
}

TEST_F(HostPlayTest, ClearingUnusedBundleFilesDropsTheirRecordsAndLeavesTheRecordAloneWhenNoneGoes) {
  auto& package = InitHost();
  UpdateManifest(package);
  DownloadAll(package);
  const std::string record = ReadAll(CacheFolder() / "verified.list");
  auto clear = package.ClearCacheFilesAsync(ClearCacheMode::ClearUnusedBundleFiles);
  Wait(*clear);
  ASSERT_EQ(clear->Status(), OperationStatus::Succeeded) << clear->Error();
  // With nothing to remove, the record keeps its exact bytes.
  EXPECT_EQ(ReadAll(CacheFolder() / "verified.list"), record);

  // Version 3 changes "big": the old file and its record go, the new one's stay.
  const std::string oldBig = Bundle("big").fileName;
  std::ofstream(content_ / "big.txt", std::ios::app) << "more";
  manifest_ = Pack("3");
  // The file name changes with the content, so both versions of "big" lie side by side in the
  // cache. Were the names equal, the checks below would prove nothing.
  ASSERT_NE(Bundle("big").fileName, oldBig);
  UpdateManifest(package, "3");
  DownloadAll(package);
  clear = package.ClearCacheFilesAsync(ClearCacheMode::ClearUnusedBundleFiles);
  Wait(*clear);
  ASSERT_EQ(clear->Status(), OperationStatus::Succeeded) << clear->Error();
  EXPECT_FALSE(std::filesystem::exists(CachedBundle(oldBig)));
  const std::string after = ReadAll(CacheFolder() / "verified.list");
  EXPECT_EQ(after.find(oldBig), std::string::npos);
  for (auto& b : manifest_.bundles) EXPECT_NE(after.find(b.fileName), std::string::npos) << b.fileName;
  AssetSystem::Destroy();
  auto& later = InitHost();
  UpdateManifest(later, "3");
  // A fresh start reads the shortened record from disk and finds every remaining bundle in it.
  EXPECT_EQ(later.CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
}

TEST_F(HostPlayTest, ALongRecordIsReadBeforeInitialisationEndsAndALineCutShortIsSkipped) {
  auto& package = InitHost();
  UpdateManifest(package);
  DownloadAll(package);
  AssetSystem::Destroy();
  // Records of files long gone make it long (read off the main thread); a crash cut the last line short.
  {
    // Append mode keeps the true records at the front, followed by the 4000 foreign ones.
    std::ofstream out(CacheFolder() / "verified.list", std::ios::binary | std::ios::app);
    // Each line takes 84 to 87 bytes depending on the digits of the index, 346890 in all, which is
    // well over the 262144 checked below.
    for (int i = 0; i < 4000; ++i) out << std::string(64, 'c') << " 1 2 3 gone" << i << ".bundle\n";
    // The last line ends after two numbers, with no third number, name or newline.
    out << std::string(64, 'd') << " 1 2";
  }
  ASSERT_GT(std::filesystem::file_size(CacheFolder() / "verified.list"), 256u * 1024);
  const std::string record = ReadAll(CacheFolder() / "verified.list");
  auto& later = InitHost();
  UpdateManifest(later);
  // Zero means that the true lines were already in use when the downloader was made, despite the
  // length of the record.
  EXPECT_EQ(later.CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
  // Every file was known from the record: none was hashed and recorded again.
  EXPECT_EQ(ReadAll(CacheFolder() / "verified.list"), record);
}

TEST_F(HostPlayTest, ACacheFolderThatCannotBeMadeIsNamedInTheError) {
  // A file where the folder should be stops root as well as anyone else.
  std::filesystem::create_directories(CacheFolder());
  // A plain file takes the name of the folder, so creating the folder fails whatever the
  // permissions are.
  std::ofstream(CacheFolder() / "ManifestFiles") << "in the way";
  auto& package = InitHost();
  auto update = package.UpdatePackageManifestAsync("2", 3);
  Wait(*update);
  ASSERT_EQ(update->Status(), OperationStatus::Failed);
  // The message has to carry the full path of the folder, so that a user can tell which one is
  // blocked.
  EXPECT_NE(update->Error().find("cannot make the folder '" + (CacheFolder() / "ManifestFiles").string() + "'"),
            std::string::npos)
      << update->Error();
}

}  // namespace
