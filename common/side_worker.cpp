#include "side_worker.h"

#include <system_error>
#include <utility>

SideWorker::SideWorker() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process limit, no memory for its stack): each
    // job runs in wait() instead, the same work in one thread.
  }
}

SideWorker::~SideWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SideWorker::start(std::function<void()> job) {
  if (!thread_.joinable()) {
    job_ = std::move(job);
    busy_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void SideWorker::wait() {
  if (!thread_.joinable()) {
    if (busy_) {
      busy_ = false;
      job_();
    }
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void SideWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (busy_) {
      lock.unlock();
      job_();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    } else {
      return;
    }
  }
}
