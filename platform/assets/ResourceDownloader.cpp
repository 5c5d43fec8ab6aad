#include "platform/assets/ResourceDownloader.h"

namespace platform::assets {

ResourceDownloaderOperation::~ResourceDownloaderOperation() = default;

void ResourceDownloaderOperation::BeginDownload() {
  if (begun_) return;
  begun_ = true;
  Start();
  if (files_.empty()) {
    if (onProgress_) onProgress_(DownloadProgressData{packageName_, 1, 0, 0, 0, 0});
    Succeed();
    return;
  }
  Fail("host play downloads are not available in this build");
}

void ResourceDownloaderOperation::CancelDownload() {
  if (IsDone()) return;
  if (Status() == OperationStatus::None) Start();
  Fail("the download was cancelled");
}

}  // namespace platform::assets
