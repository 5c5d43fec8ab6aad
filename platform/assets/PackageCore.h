// Inside of a package (not for callers): its file system, manifest, loaded bundles with their holds, the
// loads in flight and the pending operations, advanced once per frame by the package system's service.
#pragma once
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/AssetHandle.h"
#include "platform/assets/CompactManifest.h"
#include "platform/assets/ContentDescription.h"
#include "platform/assets/PackageManifest.h"
#include "platform/assets/Parameters.h"
#include "platform/engine/AssetBundle.h"
#include "platform/engine/Stream.h"

namespace platform::assets::detail {

class RemotePlay;
struct WebBundleLoad;

struct LoadedBundle {
  enum class State { NotLoaded, Loading, Loaded, Failed };
  State state = State::NotLoaded;
  std::unique_ptr<engine::Stream> stream;  // the managed stream, closed when the bundle goes
  std::unique_ptr<engine::AssetBundleCreateRequest> request;
  std::unique_ptr<engine::AssetBundle> bundle;
  std::shared_ptr<WebBundleLoad> web;  // web play: the bytes on their way
  std::string error;
  int holds = 0;
};

// The state of the manifest's bundles by index, kept only for those a load has asked for: most bundles of a
// large manifest never are. A bundle not kept is not loaded and not held. Entries stay where they are.
class LoadedBundles {
 public:
  explicit LoadedBundles(std::uint32_t count = 0) : count_(count) {}
  std::uint32_t size() const noexcept { return count_; }
  // Kept from now on, not loaded at first.
  LoadedBundle& operator[](std::uint32_t index) { return kept_[index]; }
  LoadedBundle* Find(std::uint32_t index) {
    auto it = kept_.find(index);
    return it == kept_.end() ? nullptr : &it->second;
  }
  // The kept ones, by index.
  std::map<std::uint32_t, LoadedBundle>& Kept() noexcept { return kept_; }

 private:
  std::uint32_t count_;
  std::map<std::uint32_t, LoadedBundle> kept_;
};

class PackageCore : public std::enable_shared_from_this<PackageCore> {
 public:
  explicit PackageCore(std::string name);
  ~PackageCore();

  const std::string& Name() const noexcept { return name_; }
  // One frame's work until `deadline` (engine real time).
  void Update(double deadline);

  // Operations: `step` runs once per frame until it gives true.
  template <class Op>
  std::shared_ptr<Op> Enqueue(std::function<bool(Op&)> step) {
    auto op = std::make_shared<Op>();
    op->Start();
    // An error in a step ends the operation failed with the error's text, so nobody waits on it forever.
    operations_.push_back([op, step = std::move(step)] {
      try {
        return step(*op);
      } catch (const std::exception& ex) {
        if (!op->IsDone()) op->Fail(ex.what());
        throw;
      } catch (...) {
        if (!op->IsDone()) op->Fail("unknown error");
        throw;
      }
    });
    return op;
  }

  // Runs `step` once per frame until it gives true.
  void AddStep(std::function<bool()> step) { operations_.push_back(std::move(step)); }
  // True while Update runs: work begun then must wait for its operations' pass, not touch what it walks.
  bool Updating() const noexcept { return updating_; }

  // True once `op` has ended; else FinishInitialize goes on in the next frames.
  bool Initialize(InitializationOperation& op, const InitializeParameters& parameters);
  // Host and web play, once their remote part is ready. True once `op` has ended.
  bool FinishInitialize(InitializationOperation& op);
  OperationStatus initStatus = OperationStatus::None;
  PlayMode mode = PlayMode::EditorSimulation;
  std::shared_ptr<const CompactManifest> manifest;  // the active one
  std::shared_ptr<const CompactManifest> builtinManifest;
  std::string builtinVersion;
  FileSystemParameters fileSystem;
  std::filesystem::path root;
  std::optional<ContentDescription> content;  // editor simulation
  std::unique_ptr<RemotePlay> remote;         // host and web play

  // Loads. `sync` finishes at once.
  void StartLoad(const std::shared_ptr<HandleBase>& handle, bool sync);
  void ReleaseHolds(HandleBase& handle);
  void UnloadUnused(const std::vector<std::uint32_t>& bundles);
  void UnloadAllUnused(int loopCount);
  void UnloadScene(SceneHandle& handle, SceneUnloadOperation& op);
  LoadedBundles& Bundles() noexcept { return bundles_; }

 private:
  // True once the handle has ended.
  bool Advance(HandleBase& handle, bool sync);
  // Advance, where an error ends the load as failed with the error's text (and one exception line).
  bool AdvanceOrFail(HandleBase& handle, bool sync);
  void BeginBundle(std::uint32_t index, bool sync);
  void PollBundle(std::uint32_t index, bool sync);
  void FailBundle(LoadedBundle& lb, std::string error);
  std::shared_ptr<const CompactManifest> ReadBuiltinManifest(std::string& error);
  void Finish(HandleBase& handle);
  void Unload(std::uint32_t index);
  void Complete(HandleBase& handle, OperationStatus status, std::string error);

  std::string name_;
  LoadedBundles bundles_;
  std::vector<std::shared_ptr<HandleBase>> loading_;
  std::deque<std::function<bool()>> operations_;
  bool updating_ = false;
  std::uint64_t nextSequence_ = 1;
};

}  // namespace platform::assets::detail
