#include "common/background_deleter.h"

#include <signal.h>

#include <system_error>
#include <utility>

#include "common/files.h"

namespace zk {

BackgroundDeleter::~BackgroundDeleter() { Finish(); }

void BackgroundDeleter::Delete(std::string path) {
  if (!worker_.joinable()) {
    // The new thread inherits the mask: a signal meant for the run (an
    // interrupt, a child's end) never lands in it.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    finishing_ = false;
    try {
      worker_ = std::thread(&BackgroundDeleter::Work, this);
    } catch (const std::system_error&) {
      // No thread to be had: erased here, as it would have been.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!worker_.joinable()) {
      DeleteWithRetry(path);
      return;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kMaxWaiting; });
  waiting_.push_back(std::move(path));
  changed_.notify_all();
}

void BackgroundDeleter::Finish() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundDeleter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return !waiting_.empty() || finishing_; });
    if (waiting_.empty()) return;
    std::string path = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    lock.unlock();
    DeleteWithRetry(path);
    lock.lock();
  }
}

}  // namespace zk
