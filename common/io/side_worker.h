// A second thread that runs one job at a time for the thread that owns it:
// start(job) hands the job over, wait() returns once it has run. The owner
// works on its own share in between, so the two shares run side by side.
// When no thread can be started, wait() runs the job itself. An exception
// the job throws on the second thread comes out of wait(); for memory that
// ran out, wait() first calls the new-handler on the owner's thread.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace io {

class SideWorker {
 public:
  SideWorker();
  SideWorker(const SideWorker&) = delete;
  SideWorker& operator=(const SideWorker&) = delete;
  ~SideWorker();

  void start(std::function<void()> job);
  void wait();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::exception_ptr failure_;  // what the last job threw
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace io
