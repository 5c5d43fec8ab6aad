/*
 * Ends operations and tells their subscribers, and fills in the parameters for each kind of file
 * system. Succeed() and Fail() set the status, progress and error before Complete() runs the
 * callbacks, so a subscriber sees the final state.
 */
#include "platform/assets/Operation.h"

#include "platform/assets/AssetType.h"
#include "platform/assets/Parameters.h"
#include "platform/engine/Engine.h"

namespace platform::assets {

void Operation::OnCompleted(std::function<void()> callback) {
  if (IsDone()) callback();
  else callbacks_.push_back(std::move(callback));
}

void Operation::Succeed() {
  status_ = OperationStatus::Succeeded;
  progress_ = 1;
  Complete();
}

void Operation::Fail(std::string error) {
  status_ = OperationStatus::Failed;
  error_ = std::move(error);
  // Progress reaches 1 on failure too; only the status tells the two endings apart.
  progress_ = 1;
  Complete();
}

void Operation::Complete() {
  // The callbacks run from a local list, so one that drops the last reference to this operation
  // does not destroy the list being walked. Ending the operation twice does not call them again.
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (auto& c : callbacks) c();
}

std::string SimpleName(const std::type_info& info) { return engine::SimpleTypeName(info); }

FileSystemParameters FileSystemParameters::Editor(std::filesystem::path packageRoot) {
  FileSystemParameters p;
  p.kind = FileSystemKind::Editor;
  p.packageRoot = std::move(packageRoot);
  return p;
}

FileSystemParameters FileSystemParameters::Builtin(std::shared_ptr<IDecryptionServices> decryption,
                                                   std::filesystem::path packageRoot) {
  FileSystemParameters p;
  p.kind = FileSystemKind::Builtin;
  p.decryptionServices = std::move(decryption);
  p.packageRoot = std::move(packageRoot);
  return p;
}

FileSystemParameters FileSystemParameters::Cache(std::shared_ptr<IRemoteServices> remote,
                                                 std::shared_ptr<IDecryptionServices> decryption,
                                                 std::filesystem::path packageRoot) {
  FileSystemParameters p;
  p.kind = FileSystemKind::Cache;
  p.remoteServices = std::move(remote);
  p.decryptionServices = std::move(decryption);
  p.packageRoot = std::move(packageRoot);
  return p;
}

// The decryption service goes into webDecryptionServices, a separate field from the one Builtin()
// and Cache() fill.
FileSystemParameters FileSystemParameters::WebServer(std::shared_ptr<IWebDecryptionServices> decryption,
                                                     bool disableWebCache) {
  FileSystemParameters p;
  p.kind = FileSystemKind::WebServer;
  p.webDecryptionServices = std::move(decryption);
  p.disableWebCache = disableWebCache;
  return p;
}

}  // namespace platform::assets
