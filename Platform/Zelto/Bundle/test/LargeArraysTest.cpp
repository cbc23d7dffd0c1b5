// Parallel loops beside background work: a background job neither takes the workers the other
// threads share nor runs at their priority.

#include <LargeArrays.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace
{
  int NicenessOfCallingThread()
  {
    // getpriority may legitimately return -1, so errno is cleared first to let a caller tell that
    // value from a failure.
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread id reads that one thread's niceness, not the whole
    // process's.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  }

  // Waits until `done` holds or a few seconds passed; whether it holds.
  template <class Done> bool WaitFor(Done &&done)
  {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done())
    {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      // Sleeping a millisecond keeps the poll from spinning a core that the loops under test need.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
} // namespace

TEST(ParallelForBesideBackgroundWork, ALoopRunsOnSeveralThreadsWhileABackgroundLoopRuns)
{
  if (std::thread::hardware_concurrency() < 2)
    GTEST_SKIP() << "one core";
  // A background loop that holds its workers until the other loop has ended.
  std::atomic<bool> backgroundRunning{false};
  std::atomic<bool> release{false};
  std::thread background(
    [&]
    {
      const Zelto::Tractogram::BackgroundWork work;
      // Every block waits on `release`, so each worker this loop takes stays busy until the main
      // loop below has ended.
      Zelto::Tractogram::ParallelFor(64, 1,
                                     [&](std::int64_t, std::int64_t)
                                     {
                                       backgroundRunning = true;
                                       // The five-second limit in WaitFor ends the hold even if
                                       // `release` is never set.
                                       WaitFor([&] { return release.load(); });
                                     });
    });
  // Without this wait the main loop could start before the background loop had taken any worker,
  // and nothing would be tested.
  ASSERT_TRUE(WaitFor([&] { return backgroundRunning.load(); }));

  // The first block waits for a block on another thread: on the caller alone it never comes.
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> blocksRun{0};
  Zelto::Tractogram::ParallelFor(64, 1,
                                 [&](std::int64_t begin, std::int64_t)
                                 {
                                   {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     threads.insert(std::this_thread::get_id());
                                   }
                                   ++blocksRun;
                                   // The block starting at 0 stalls until a second thread has
                                   // recorded itself. On the caller alone it times out after five
                                   // seconds rather than hanging, and the check at the end then
                                   // fails.
                                   if (begin == 0)
                                     WaitFor(
                                       [&]
                                       {
                                         std::lock_guard<std::mutex> lock(mutex);
                                         return threads.size() > 1;
                                       });
                                 });
  // Set only after the main loop returns, so the background workers stay held for its whole run.
  release = true;
  background.join();
  EXPECT_EQ(blocksRun.load(), 64);
  EXPECT_GT(threads.size(), 1u) << "the loop ran on its caller alone while the background loop held the workers";
}

TEST(ParallelForBesideBackgroundWork, BackgroundWorkRunsBelowTheOtherThreadsAndOnlyWhereItWasAsked)
{
  const int callerBefore = NicenessOfCallingThread();
  // Higher niceness means lower priority; a caller already this nice cannot show that background
  // blocks were lowered.
  if (callerBefore >= Zelto::Tractogram::BackgroundWork::Niceness)
    GTEST_SKIP() << "the tests run at the background's priority or below";

  std::mutex mutex;
  std::set<int> backgroundNiceness;
  std::set<int> sharedNiceness;
  const auto record = [&](std::set<int> &into)
  {
    return [&](std::int64_t, std::int64_t)
    {
      const int niceness = NicenessOfCallingThread();
      // The sleep keeps each block running briefly so the blocks spread over several threads.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> lock(mutex);
      into.insert(niceness);
    };
  };
  std::thread background(
    [&]
    {
      const Zelto::Tractogram::BackgroundWork work;
      Zelto::Tractogram::ParallelFor(32, 1, record(backgroundNiceness));
    });
  // Joining first means any lowering done for the background loop must be undone before the shared
  // loop runs.
  background.join();
  Zelto::Tractogram::ParallelFor(32, 1, record(sharedNiceness));

  ASSERT_FALSE(backgroundNiceness.empty());
  // The smallest recorded value is checked, so every background block ran at least this nice.
  EXPECT_GE(*backgroundNiceness.begin(), Zelto::Tractogram::BackgroundWork::Niceness)
    << "a block of the background loop ran at the priority of the other threads";
  ASSERT_FALSE(sharedNiceness.empty());
  // The largest value equals the caller's, so no shared block ran lower than the caller.
  EXPECT_EQ(*sharedNiceness.rbegin(), callerBefore) << "the shared workers were lowered";
  EXPECT_EQ(NicenessOfCallingThread(), callerBefore);
}
