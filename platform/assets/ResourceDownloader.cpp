/*
 * Guards the start and end of a download, while the transfers themselves run behind the begin_ and
 * cancel_ hooks.
 */
#include "platform/assets/ResourceDownloader.h"

namespace platform::assets {

ResourceDownloaderOperation::~ResourceDownloaderOperation() = default;

void ResourceDownloaderOperation::BeginDownload() {
  if (begun_) return;
  begun_ = true;
  Start();
  if (files_->empty()) {
    if (onProgress_) onProgress_(DownloadProgressData{packageName_, 1, 0, 0, 0, 0});
    Succeed();
    return;
  }
  if (begin_) begin_();
  else Fail("the downloader has no package");
}

void ResourceDownloaderOperation::CancelDownload() {
  if (IsDone()) return;
  if (cancel_) cancel_();
  // The hook may itself have ended the operation; that result then stands.
  if (IsDone()) return;
  if (Status() == OperationStatus::None) Start();
  Fail("the download was cancelled");
}

}  // namespace platform::assets
