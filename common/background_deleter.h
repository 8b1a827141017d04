// Files erased by a thread of their own while the caller goes on.  An
// erasure that frees a file's blocks waits for the disk (a file system
// mounted with "discard" trims them before the call returns), so a run
// that removes thousands of small files spends most of its time waiting
// unless that happens beside its other work.
#ifndef ZK_COMMON_BACKGROUND_DELETER_H_
#define ZK_COMMON_BACKGROUND_DELETER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace zk {

class BackgroundDeleter {
 public:
  // Names waiting at most; Delete waits for room beyond that.  A run
  // killed with names waiting leaves those files behind (a sent message is
  // then sent again), so the queue is no longer than one batch of jobs:
  // a kill repeats no more than it did when each file went at once.
  static constexpr size_t kMaxWaiting = 128;

  BackgroundDeleter() = default;
  // Finish().
  ~BackgroundDeleter();
  BackgroundDeleter(const BackgroundDeleter&) = delete;
  BackgroundDeleter& operator=(const BackgroundDeleter&) = delete;

  // Erases the file as DeleteWithRetry does, in the order given; the
  // caller must neither use nor make the name again before Finish.  The
  // thread starts with the first name, every signal blocked in it (they
  // stay with the caller's thread); without a thread the file is erased
  // at once.
  void Delete(std::string path);
  // Returns once every file given has been erased or given up; the thread
  // has ended then.
  void Finish();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  bool finishing_ = false;
  std::thread worker_;
};

}  // namespace zk

#endif  // ZK_COMMON_BACKGROUND_DELETER_H_
