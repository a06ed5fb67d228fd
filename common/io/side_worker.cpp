#include "io/side_worker.h"

#include <new>
#include <system_error>
#include <utility>

namespace io {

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
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    failure = std::exchange(failure_, nullptr);
  }
  if (!failure) return;
  // The job ran out of memory on the second thread, where the process may
  // not end (exit would tear down what this thread still uses): the
  // new-handler, which says so and ends the run, is called here instead.
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    if (const std::new_handler onFailure = std::get_new_handler()) onFailure();
    throw;
  }
}

void SideWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (busy_) {
      lock.unlock();
      std::exception_ptr failure;
      try {
        job_();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      failure_ = failure;
      busy_ = false;
      changed_.notify_all();
    } else {
      return;
    }
  }
}

}  // namespace io
