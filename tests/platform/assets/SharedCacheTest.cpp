// Two processes on one cache, as a desktop build started twice: this test binary runs a copy of itself as
// the other process (the peer test below, which runs only when it is given a cache), both against the same
// loopback resource server. Whatever one brings in, the other takes from the cache once verified, and
// neither ever counts as done a file that its own cache then cannot load.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/CacheFileSystem.h"
#include "tests/support/HostPlayFixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace platform::assets;
using testing_support::EngineRig;
using platform::assets::detail::CacheFileSystem;
using testing_support::ReadAll;

// What the peer is given: the persistent folder, the resource server's root, and a folder for the two
// sides' signals ("ready" from the peer, "go" from the test).
constexpr const char* kPeerPersistent = "SHARED_CACHE_PEER_PERSISTENT";
constexpr const char* kPeerServer = "SHARED_CACHE_PEER_SERVER";
constexpr const char* kPeerSignals = "SHARED_CACHE_PEER_SIGNALS";

bool WaitForFile(const fs::path& path, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

template <class Op>
bool WaitFor(EngineRig& rig, Op& op) {
  return rig.StepUntil([&] { return op.IsDone(); }, 60);
}

// Empty when the asset at `location` loads, else why not.
std::string LoadError(EngineRig& rig, const std::string& location) {
  auto handle = AssetSystem::LoadAssetAsync(location, AssetType::Of<platform::engine::Object>());
  if (!handle) return location + ": no handle";
  if (!WaitFor(rig, *handle)) return location + ": not loaded in time";
  std::string error = handle->Status() == OperationStatus::Succeeded ? "" : location + ": " + handle->LastError();
  handle->Release();
  return error;
}

// An asset of every bundle of the content loads.
void ExpectEveryBundleLoads(EngineRig& rig) {
  for (const char* location : {"UIGroup_Icons", "HotGroup_Hello.txt", "AudioClipGroup_click", "Demo", "DatasGroup_big"})
    EXPECT_EQ(LoadError(rig, location), "");
}

// The other process: opens the cache and makes its downloader (its list of missing files), says "ready",
// then downloads when told ("download"), says "downloaded", and loads every bundle when told ("load").
TEST(SharedCachePeer, OpensTheCacheThenDownloadsAndLoadsEveryBundleWhenTold) {
  const char* persistent = std::getenv(kPeerPersistent);
  if (!persistent) GTEST_SKIP() << "run by SharedCacheTest as the other process";
  const fs::path signals = std::getenv(kPeerSignals);
  testing_support::RigOptions options;
  options.persistentDataPath = persistent;
  EngineRig rig(options);
  AssetSystem::Initialize();
  auto& package = AssetSystem::CreatePackage("DefaultPackage");
  AssetSystem::SetDefaultPackage(package);
  auto decryption = std::make_shared<FileStreamDecryption>();
  auto server = std::getenv(kPeerServer);
  auto init = package.InitializeAsync(HostPlayModeParameters{
      FileSystemParameters::Builtin(decryption),
      FileSystemParameters::Cache(std::make_shared<testing_support::TestRemoteServices>(server, server), decryption)});
  ASSERT_TRUE(WaitFor(rig, *init));
  ASSERT_EQ(init->Status(), OperationStatus::Succeeded) << init->Error();
  auto update = package.UpdatePackageManifestAsync("2", 3);
  ASSERT_TRUE(WaitFor(rig, *update));
  ASSERT_EQ(update->Status(), OperationStatus::Succeeded) << update->Error();
  auto downloader = package.CreateResourceDownloader(10, 0, 60);
  EXPECT_EQ(downloader->TotalDownloadCount(), 5);

  std::ofstream(signals / "ready").close();
  ASSERT_TRUE(WaitForFile(signals / "download", 60));
  downloader->BeginDownload();
  ASSERT_TRUE(WaitFor(rig, *downloader));
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
  EXPECT_EQ(downloader->CurrentDownloadCount(), downloader->TotalDownloadCount());
  std::ofstream(signals / "downloaded").close();
  ASSERT_TRUE(WaitForFile(signals / "load", 60));
  ExpectEveryBundleLoads(rig);
  AssetSystem::Destroy();
}

class SharedCacheTest : public testing_support::HostPlayFixture {
 protected:
  // Starts this binary again as the peer on the rig's persistent folder; its output goes to a file.
  void StartPeer() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kPeerPersistent) + "=" + rig_.PersistentPath().string());
    env.push_back(std::string(kPeerServer) + "=" + server_->Root());
    env.push_back(std::string(kPeerSignals) + "=" + signals_.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SharedCachePeer.*";
    std::vector<char*> argv{exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, peerOutput_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&peer_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The peer's exit status; it is killed when it takes longer than `seconds`.
  int WaitForPeer(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(peer_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(peer_, SIGKILL);
        ::waitpid(peer_, &status, 0);
        peer_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    peer_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void TearDown() override {
    if (peer_ > 0) WaitForPeer(0);
    HostPlayFixture::TearDown();
  }
  std::string PeerOutput() const { return ReadAll(peerOutput_); }
  void Signal(const std::string& name) { std::ofstream(signals_ / name).close(); }
  // Runs frames (this side's downloads go on) until the peer gives `name`.
  bool StepUntilSignal(const std::string& name) {
    return rig_.StepUntil([&] { return fs::exists(signals_ / name); }, 60);
  }

  fs::path signals_ = sources_.Path();
  fs::path peerOutput_ = sources_.Path() / "peer.txt";
  pid_t peer_ = -1;
};

TEST_F(SharedCacheTest, WhatAnotherProcessBringsInIsTakenFromTheCacheAndStaysLoadableForBoth) {
  // Both open the cache fresh; this side downloads first, the peer after it, each with its own list of
  // missing files. The peer takes this side's files from the cache (never fetching them again over them),
  // and this side, loading last, still finds every file it counted as done.
  auto& package = InitHost();
  UpdateManifest(package);
  auto downloader = package.CreateResourceDownloader(10, 0, 60);
  ASSERT_EQ(downloader->TotalDownloadCount(), 5);
  StartPeer();
  ASSERT_TRUE(StepUntilSignal("ready")) << PeerOutput();
  downloader->BeginDownload();
  Wait(*downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
  for (auto& b : manifest_.bundles) EXPECT_EQ(server_->Count(b.fileName), 1u) << b.fileName;

  Signal("download");
  Signal("load");
  ASSERT_EQ(WaitForPeer(60), 0) << PeerOutput();
  for (auto& b : manifest_.bundles) EXPECT_EQ(server_->Count(b.fileName), 1u) << b.fileName;
  ExpectEveryBundleLoads(rig_);
}

TEST_F(SharedCacheTest, AFileFetchedAgainNeverReplacesTheCopyAnotherProcessBroughtIn) {
  // This side's "big" waits for a slow answer while the peer fetches it whole and brings it in. The file
  // this side then fetches goes, and the peer's copy stays: the peer, loading last, finds the file it
  // recorded.
  auto& package = InitHost();
  UpdateManifest(package);
  auto& big = Bundle("big");
  StartPeer();
  ASSERT_TRUE(StepUntilSignal("ready")) << PeerOutput();
  server_->SetSlowSeconds(3);
  server_->SetFault(big.fileName, testing_support::Fault::Slow, 1);
  auto downloader = package.CreateResourceDownloader(10, 0, 60);
  downloader->BeginDownload();
  ASSERT_TRUE(rig_.StepUntil([&] { return server_->Count(big.fileName) == 1; }));
  Signal("download");
  ASSERT_TRUE(StepUntilSignal("downloaded")) << PeerOutput();
  const auto peers = CacheFileSystem::Stamp(CachedBundle(big.fileName));
  ASSERT_TRUE(peers);
  Wait(*downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
  EXPECT_EQ(CacheFileSystem::Stamp(CachedBundle(big.fileName)), peers);
  EXPECT_EQ(server_->Count(big.fileName), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(CacheFolder() / "Downloading"));

  Signal("load");
  ASSERT_EQ(WaitForPeer(60), 0) << PeerOutput();
  ExpectEveryBundleLoads(rig_);
}

}  // namespace
