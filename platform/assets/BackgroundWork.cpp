#include "platform/assets/BackgroundWork.h"

namespace platform::assets::detail {

BackgroundWork::~BackgroundWork() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void BackgroundWork::Post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (threads_.size() < threadCount_ && threads_.size() < jobs_.size() + running_)
      threads_.emplace_back([this] { Run(); });
  }
  wake_.notify_one();
}

void BackgroundWork::Drain() {
  std::vector<Completion> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  for (auto& c : done)
    if (c) c();
}

std::size_t BackgroundWork::Pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size() + running_ + done_.size();
}

void BackgroundWork::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    Completion completion;
    try {
      completion = job();
    } catch (...) {
      // The job's owner learns nothing; jobs report their failures through their completion instead.
    }
    lock.lock();
    --running_;
    if (completion && !stopping_) done_.push_back(std::move(completion));
  }
}

}  // namespace platform::assets::detail
