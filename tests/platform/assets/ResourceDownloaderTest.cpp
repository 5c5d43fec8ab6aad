// The resource downloader against a loopback resource server with injected faults: each fault once (the
// next attempt gets the file) and always (the file fails, is reported once and never enters the cache),
// stale temporaries resumed or discarded, a temporary that another process holds, a restart in the middle
// of a download, the main address failing with a working fallback, a download that does not fit the disk,
// and every file failing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/CacheFileSystem.h"
#include "platform/assets/DownloadJob.h"
#include "tests/support/HostPlayFixture.h"

namespace {

using namespace platform::assets;
using testing_support::Fault;
using testing_support::ReadAll;

class ResourceDownloaderTest : public testing_support::HostPlayFixture {
 protected:
  ResourcePackage& Ready() {
    auto& package = InitHost();
    UpdateManifest(package);
    return package;
  }
  // Downloads with `tries` further attempts; the errors reported, by file name. The bytes done that the
  // progress reports never go back, whatever fails.
  std::map<std::string, std::string> Download(ResourcePackage& package, int tries, int timeout = 60) {
    downloader_ = package.CreateResourceDownloader(10, tries, timeout);
    std::map<std::string, std::string> errors;
    downloader_->SetErrorCallback([&](const DownloadErrorData& e) {
      EXPECT_FALSE(errors.contains(e.fileName)) << "reported twice: " << e.fileName;
      errors[e.fileName] = e.errorInfo;
    });
    std::int64_t done = 0;
    downloader_->SetProgressCallback([&](const DownloadProgressData& d) {
      EXPECT_GE(d.currentDownloadBytes, done) << "the bytes done went back";
      EXPECT_LE(d.currentDownloadBytes, d.totalDownloadBytes);
      done = d.currentDownloadBytes;
    });
    downloader_->BeginDownload();
    Wait(*downloader_);
    return errors;
  }
  std::string TempOf(const BundleRecord& b) const {
    return (CacheFolder() / "Downloading" / (b.fileName + "." + b.fileHash + ".part")).string();
  }
  // Every temporary left has bytes to resume from.
  void ExpectNoEmptyTemporary() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(CacheFolder() / "Downloading", ec), end; !ec && it != end; it.increment(ec))
      EXPECT_GT(it->file_size(), 0u) << it->path();
  }
  void WriteTemp(const BundleRecord& b, const std::string& bytes) {
    std::filesystem::create_directories(CacheFolder() / "Downloading");
    std::ofstream(TempOf(b), std::ios::binary) << bytes;
  }

  // A download whose "big" bundle the server holds back.
  void StartStalledDownload() {
    auto& package = Ready();
    server_->SetSlowSeconds(30);
    server_->SetFault(Bundle("big").fileName, Fault::Slow);
    downloader_ = package.CreateResourceDownloader(10, 3, 60);
    downloader_->BeginDownload();
    ASSERT_TRUE(rig_.StepUntil([&] { return server_->Count(Bundle("big").fileName) == 1; }));
  }

  std::shared_ptr<ResourceDownloaderOperation> downloader_;
};

struct FaultCase {
  const char* name;
  Fault fault;
  const char* error;  // a piece of the error text when the fault stays
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    {"NotFound", Fault::NotFound, "HTTP 404"},
    {"ServerError", Fault::ServerError, "HTTP 500"},
    {"DroppedMidBody", Fault::DropMidBody, "bytes"},
    {"ShortFile", Fault::ShortFile, "the server sends"},
    {"WrongBytes", Fault::WrongBytes, "does not match the manifest's"},
    {"LongerBody", Fault::LongerBody, "longer than"},
    {"SlowerThanTheTimeout", Fault::Slow, "timed out"},
};

class DownloaderFaultTest : public ResourceDownloaderTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // The slow server outlasts a short time-out by far, so that a busy machine cannot blur the two; the
  // other faults keep the usual time-out.
  int Timeout() {
    if (GetParam().fault != Fault::Slow) return 60;
    server_->SetSlowSeconds(8);
    return 2;
  }
};

TEST_P(DownloaderFaultTest, AFaultOnceIsOvercomeByTheNextAttempt) {
  auto& package = Ready();
  auto& big = Bundle("big");
  server_->SetFault(big.fileName, GetParam().fault, 1);
  auto errors = Download(package, 3, Timeout());
  EXPECT_TRUE(errors.empty()) << errors.begin()->second;
  ASSERT_EQ(downloader_->Status(), OperationStatus::Succeeded) << downloader_->Error();
  EXPECT_EQ(ReadAll(CachedBundle(big.fileName)), ReadAll(serverFolder_ / big.fileName));
  EXPECT_EQ(server_->Count(big.fileName), 2u);
  if (GetParam().fault == Fault::DropMidBody) {
    // The second attempt asks only for what the first did not bring.
    auto ranges = server_->Ranges(big.fileName);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(big.fileSize / 2) + "-");
  }
}

TEST_P(DownloaderFaultTest, AFaultThatStaysFailsTheFileOnceAndNothingUnverifiedEntersTheCache) {
  auto& package = Ready();
  auto& big = Bundle("big");
  server_->SetFault(big.fileName, GetParam().fault);
  auto errors = Download(package, 1, Timeout());
  EXPECT_EQ(downloader_->Status(), OperationStatus::Failed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[big.fileName].find(GetParam().error), std::string::npos) << errors[big.fileName];
  EXPECT_NE(downloader_->Error().find(big.fileName), std::string::npos) << downloader_->Error();
  EXPECT_FALSE(std::filesystem::exists(CachedBundle(big.fileName)));
  ExpectNoEmptyTemporary();
  for (auto& b : manifest_.bundles) {
    if (b.bundleName == "big") continue;
    EXPECT_EQ(ReadAll(CachedBundle(b.fileName)), ReadAll(serverFolder_ / b.fileName));
  }
  EXPECT_EQ(package.CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloaderFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceDownloaderTest, AStaleTemporaryIsResumedWhereItFitsAndStartedAfreshWhereNot) {
  auto& big = Bundle("big");
  std::string bytes = ReadAll(serverFolder_ / big.fileName);
  struct Case {
    const char* what;
    std::string temp;
    Fault fault;
    std::vector<std::string> ranges;  // of the requests for the file
  };
  const std::string half = "bytes=" + std::to_string(bytes.size() / 2) + "-";
  std::string wrong = bytes.substr(0, bytes.size() / 2);
  wrong[10] ^= 1;
  const Case cases[] = {
      {"a good half", bytes.substr(0, bytes.size() / 2), Fault::None, {half}},
      {"the whole file", bytes, Fault::None, {}},
      {"a half with a wrong byte", wrong, Fault::None, {half, ""}},
      {"longer than the file", bytes + "x", Fault::None, {""}},
      {"a server that ignores ranges", bytes.substr(0, bytes.size() / 2), Fault::IgnoreRange, {half}},
      {"a server that refuses the range", bytes.substr(0, bytes.size() / 2), Fault::RangeNotSatisfiable, {half, ""}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    AssetSystem::Destroy();
    std::filesystem::remove_all(CacheFolder());
    auto& package = Ready();
    server_->ClearRequests();
    WriteTemp(big, c.temp);
    if (c.fault != Fault::None) server_->SetFault(big.fileName, c.fault, 1);
    auto errors = Download(package, 1);
    EXPECT_TRUE(errors.empty()) << errors.begin()->second;
    EXPECT_EQ(ReadAll(CachedBundle(big.fileName)), bytes);
    EXPECT_EQ(server_->Ranges(big.fileName), c.ranges);
    EXPECT_FALSE(std::filesystem::exists(TempOf(big)));
  }
}

TEST_F(ResourceDownloaderTest, ATemporaryThatAnotherProcessHoldsIsLeftAloneUntilItIsLetGo) {
  auto& big = Bundle("big");
  const std::string bytes = ReadAll(serverFolder_ / big.fileName);
  const std::string half = bytes.substr(0, bytes.size() / 2);
  for (const std::string& temp : {std::string(), half}) {
    SCOPED_TRACE(temp.empty() ? "an empty temporary" : "half of the file");
    AssetSystem::Destroy();
    std::filesystem::remove_all(CacheFolder());
    auto& package = Ready();
    server_->ClearRequests();
    WriteTemp(big, temp);
    // A lock through another open file: to the downloader, another process writing the file.
    int held = ::open(TempOf(big).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    downloader_ = package.CreateResourceDownloader(10, 0, 60);
    downloader_->BeginDownload();
    ASSERT_TRUE(rig_.StepUntil([&] { return downloader_->CurrentDownloadCount() == downloader_->TotalDownloadCount() - 1; }));
    rig_.Step(20);
    EXPECT_FALSE(downloader_->IsDone());
    EXPECT_EQ(ReadAll(TempOf(big)), temp);
    EXPECT_LE(server_->Count(big.fileName), 1u);  // at most the one whose answer found the lock
    EXPECT_FALSE(std::filesystem::exists(CachedBundle(big.fileName)));

    ::close(held);
    Wait(*downloader_);
    ASSERT_EQ(downloader_->Status(), OperationStatus::Succeeded) << downloader_->Error();
    EXPECT_EQ(ReadAll(CachedBundle(big.fileName)), bytes);
    if (!temp.empty()) {
      EXPECT_EQ(server_->Ranges(big.fileName).back(), "bytes=" + std::to_string(half.size()) + "-");
    }
  }
}

TEST_F(ResourceDownloaderTest, ATemporaryThatAnotherProcessHoldsIsTakenFromTheCacheOnceItBroughtTheFileIn) {
  // The other process, as a cache of its own on the same folder: it holds the temporary, writes the file
  // and brings it in, which lets go of the temporary last.
  auto& package = Ready();
  auto& big = Bundle("big");
  WriteTemp(big, "");
  int held = ::open(TempOf(big).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  downloader_ = package.CreateResourceDownloader(10, 0, 60);
  downloader_->BeginDownload();
  ASSERT_TRUE(rig_.StepUntil([&] { return downloader_->CurrentDownloadCount() == downloader_->TotalDownloadCount() - 1; }));
  rig_.Step(5);
  const std::string bytes = ReadAll(serverFolder_ / big.fileName);
  ASSERT_EQ(::pwrite(held, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  detail::CacheFileSystem other(CacheFolder());
  std::vector<detail::CacheFileSystem::Arrival> arrivals(1);
  arrivals[0].fd = held;
  arrivals[0].temp = TempOf(big);
  arrivals[0].bundle = big;
  other.BringIn(arrivals);
  ASSERT_EQ(arrivals[0].error, "");

  Wait(*downloader_);
  ASSERT_EQ(downloader_->Status(), OperationStatus::Succeeded) << downloader_->Error();
  EXPECT_LE(server_->Count(big.fileName), 1u);  // at most the one whose answer found the lock
  EXPECT_EQ(detail::CacheFileSystem::Stamp(CachedBundle(big.fileName)), arrivals[0].stamp);
  EXPECT_FALSE(std::filesystem::exists(TempOf(big)));
}

TEST_F(ResourceDownloaderTest, ARestartInTheMiddleOfADownloadResumesIt) {
  auto& big = Bundle("big");
  server_->SetFault(big.fileName, Fault::DropMidBody, 1);
  Download(Ready(), 0);
  ASSERT_EQ(downloader_->Status(), OperationStatus::Failed);
  EXPECT_EQ(std::filesystem::file_size(TempOf(big)), big.fileSize / 2);
  downloader_.reset();
  AssetSystem::Destroy();
  rig_.Restart();

  auto& package = Ready();
  auto again = package.CreateResourceDownloader(10, 0, 60);
  ASSERT_EQ(again->TotalDownloadCount(), 1);
  std::vector<std::int64_t> done;
  again->SetProgressCallback([&](const DownloadProgressData& d) { done.push_back(d.currentDownloadBytes); });
  again->BeginDownload();
  Wait(*again);
  ASSERT_EQ(again->Status(), OperationStatus::Succeeded) << again->Error();
  EXPECT_EQ(server_->Ranges(big.fileName).back(), "bytes=" + std::to_string(big.fileSize / 2) + "-");
  EXPECT_EQ(ReadAll(CachedBundle(big.fileName)), ReadAll(serverFolder_ / big.fileName));
  EXPECT_EQ(done.back(), static_cast<std::int64_t>(big.fileSize));
}

TEST_F(ResourceDownloaderTest, TheFallbackAddressServesWhenTheMainOneFails) {
  auto& package = InitHost("http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()),
                           server_->Root());
  UpdateManifest(package);
  auto errors = Download(package, 0);
  EXPECT_TRUE(errors.empty()) << errors.begin()->second;
  EXPECT_EQ(downloader_->Status(), OperationStatus::Succeeded) << downloader_->Error();
  for (auto& b : manifest_.bundles) EXPECT_TRUE(std::filesystem::exists(CachedBundle(b.fileName)));
}

TEST_F(ResourceDownloaderTest, EveryFileFailingIsReportedOnceEach) {
  auto& package = Ready();
  for (auto& b : manifest_.bundles) server_->SetFault(b.fileName, Fault::ServerError);
  auto errors = Download(package, 2);
  EXPECT_EQ(downloader_->Status(), OperationStatus::Failed);
  EXPECT_EQ(errors.size(), manifest_.bundles.size());
  for (auto& b : manifest_.bundles) EXPECT_EQ(server_->Count(b.fileName), 3u) << b.fileName;
  EXPECT_FALSE(std::filesystem::exists(CacheFolder() / "BundleFiles"));
  EXPECT_TRUE(std::filesystem::is_empty(CacheFolder() / "Downloading"));
}

TEST_F(ResourceDownloaderTest, ADownloadThatDoesNotFitTheDiskFailsBeforeItWrites) {
  // A manifest whose "big" bundle claims a terabyte, with a hash file that matches it.
  auto manifestName = PackageManifest::ManifestFileName("DefaultPackage", "2");
  std::string error;
  auto m = PackageManifest::Parse(ReadAll(serverFolder_ / manifestName), error);
  ASSERT_TRUE(m) << error;
  for (auto& b : m->bundles)
    if (b.bundleName == "big") b.fileSize = std::uint64_t{1} << 40;
  std::string text = m->Serialize();
  std::ofstream(serverFolder_ / manifestName, std::ios::binary | std::ios::trunc) << text;
  std::ofstream(serverFolder_ / PackageManifest::ManifestHashFileName("DefaultPackage", "2"), std::ios::trunc)
      << PackageManifest::HashFileText(text, manifestName);

  auto errors = Download(Ready(), 3);
  EXPECT_EQ(downloader_->Status(), OperationStatus::Failed);
  EXPECT_EQ(errors.size(), manifest_.bundles.size());
  EXPECT_NE(errors.begin()->second.find("not enough free disk space"), std::string::npos) << errors.begin()->second;
  EXPECT_EQ(server_->Count(Bundle("big").fileName), 0u);
  EXPECT_FALSE(std::filesystem::exists(CacheFolder() / "Downloading"));
}

TEST_F(ResourceDownloaderTest, CancelStopsTheTransfersAndKeepsTheTemporaries) {
  StartStalledDownload();
  downloader_->CancelDownload();
  EXPECT_EQ(downloader_->Status(), OperationStatus::Failed);
  EXPECT_EQ(downloader_->Error(), "the download was cancelled");
  rig_.Step(3);
  EXPECT_FALSE(std::filesystem::exists(CachedBundle(Bundle("big").fileName)));
  downloader_.reset();
  rig_.Step(3);
  ExpectNoEmptyTemporary();
}

TEST_F(ResourceDownloaderTest, TheEngineEndingInTheMiddleOfADownloadLeavesNothingCachedAndNothingToCrashOn) {
  // The process's end: the engine goes first, the package system's state after it.
  StartStalledDownload();
  rig_.Restart();
  AssetSystem::Destroy();
  EXPECT_FALSE(std::filesystem::exists(CachedBundle(Bundle("big").fileName)));
}

TEST_F(ResourceDownloaderTest, TwoDownloadersOfOnePackageNeverWriteTheSameFileAtOnce) {
  // The first holds "big" while the server makes it wait; the second waits for it rather than fetching the
  // same file into the same temporary.
  auto& package = Ready();
  auto& big = Bundle("big");
  server_->SetSlowSeconds(1);
  server_->SetFault(big.fileName, Fault::Slow, 1);
  auto late = package.CreateResourceDownloader(10, 0, 60);  // begun only once the others are done
  auto first = package.CreateResourceDownloader(10, 0, 60);
  first->BeginDownload();
  ASSERT_TRUE(rig_.StepUntil([&] { return server_->Count(big.fileName) == 1; }));
  auto second = package.CreateResourceDownloader(10, 0, 60);
  second->BeginDownload();
  ASSERT_TRUE(rig_.StepUntil([&] { return first->IsDone() && second->IsDone(); }));
  EXPECT_EQ(first->Status(), OperationStatus::Succeeded) << first->Error();
  EXPECT_EQ(second->Status(), OperationStatus::Succeeded) << second->Error();
  EXPECT_EQ(second->CurrentDownloadCount(), second->TotalDownloadCount());
  EXPECT_EQ(server_->Count(big.fileName), 1u);
  EXPECT_EQ(ReadAll(CachedBundle(big.fileName)), ReadAll(serverFolder_ / big.fileName));

  std::size_t requests = server_->Requests().size();
  late->BeginDownload();
  ASSERT_TRUE(rig_.StepUntil([&] { return late->IsDone(); }));
  EXPECT_EQ(late->Status(), OperationStatus::Succeeded) << late->Error();
  EXPECT_EQ(late->CurrentDownloadCount(), late->TotalDownloadCount());
  EXPECT_EQ(server_->Requests().size(), requests);
}

// A resumed transfer takes only a Content-Range that is the rest of the file, from the temporary's end.
TEST(RangeFitsTest, OnlyTheRestOfTheFileFits) {
  struct Case {
    const char* range;
    std::uint64_t offset, size;
    bool fits;
  } cases[] = {
      {"bytes 512-1023/1024", 512, 1024, true},
      {"bytes 512-1023/*", 512, 1024, true},
      {"bytes 0-1023/1024", 512, 1024, false},   // the whole file again
      {"bytes 512-1022/1024", 512, 1024, false}, // short of the end
      {"bytes 512-1023/2048", 512, 1024, false}, // another file's size
      {"bytes 512-4/*", 512, 5, false},          // ends before it begins
      {"bytes 5-4/5", 5, 5, false},              // nothing left to send
      {"bytes 512-1023", 512, 1024, false},
      {"bytes -1023/1024", 512, 1024, false},
      {"512-1023/1024", 512, 1024, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::RangeFits(c.range, c.offset, c.size), c.fits) << c.range << " from " << c.offset;
}

}  // namespace
