// Operations of the package system: a status, an error text, a progress and a completion event. They are
// shared (std::shared_ptr) between the package system and the caller; a routine can `co_yield op` and a task
// can `co_await platform::tasks::Until(op)`. Completion runs on the main thread in the engine's asset phase.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::assets {

enum class OperationStatus { None, Processing, Succeeded, Failed };

class Operation {
 public:
  virtual ~Operation() = default;

  bool IsDone() const noexcept { return status_ == OperationStatus::Succeeded || status_ == OperationStatus::Failed; }
  OperationStatus Status() const noexcept { return status_; }
  const std::string& Error() const noexcept { return error_; }
  float Progress() const noexcept { return progress_; }
  // Runs `callback` once when the operation ends; at once when it has already ended. Subscribers run in
  // subscription order.
  void OnCompleted(std::function<void()> callback);

  // Package-system side.
  void Start() { status_ = OperationStatus::Processing; }
  void Succeed();
  void Fail(std::string error);
  void SetProgress(float progress) noexcept { progress_ = progress; }

 private:
  void Complete();
  OperationStatus status_ = OperationStatus::None;
  std::string error_;
  float progress_ = 0;
  std::vector<std::function<void()>> callbacks_;
};

class InitializationOperation : public Operation {};

class RequestPackageVersionOperation : public Operation {
 public:
  const std::string& PackageVersion() const noexcept { return version_; }
  void SetPackageVersion(std::string version) { version_ = std::move(version); }

 private:
  std::string version_;
};

class UpdatePackageManifestOperation : public Operation {};
class ClearCacheFilesOperation : public Operation {};
class UnloadUnusedAssetsOperation : public Operation {};
class SceneUnloadOperation : public Operation {};

}  // namespace platform::assets
