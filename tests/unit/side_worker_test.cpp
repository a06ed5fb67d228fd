// The second thread of the record pass: jobs run beside the owner's work,
// and memory that runs out on the second thread is reported on the owner's.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "io/side_worker.h"

namespace {

std::thread::id handlerThread;
std::atomic<int> handlerCalls{0};

// Stands in for the tools' handler, which prints and ends the run: it notes
// where it ran and gives the failure back.
void note_and_throw() {
  handlerThread = std::this_thread::get_id();
  ++handlerCalls;
  throw std::bad_alloc();
}

TEST(SideWorker, RunsEachJobBeforeWaitReturns) {
  io::SideWorker worker;
  for (int round = 0; round < 100; ++round) {
    int value = 0;
    worker.start([&] { value = round + 1; });
    worker.wait();
    ASSERT_EQ(value, round + 1);
  }
}

TEST(SideWorker, MemoryThatRunsOutOnTheSecondThreadIsReportedOnTheOwners) {
  const std::new_handler saved = std::set_new_handler(note_and_throw);
  handlerCalls = 0;
  io::SideWorker worker;
  std::thread::id jobThread;
  worker.start([&] {
    jobThread = std::this_thread::get_id();
    throw std::bad_alloc();  // as operator new does once the handler gives up
  });
  EXPECT_THROW(worker.wait(), std::bad_alloc);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  // The worker keeps working afterwards.
  int value = 0;
  worker.start([&] { value = 7; });
  worker.wait();
  EXPECT_EQ(value, 7);
  std::set_new_handler(saved);
}

}  // namespace
