#include "companions/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace companions {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolTest, EveryTaskRunsOnceWithAsManyAtATimeAsThereAreWorkers) {
  for (const size_t workers : {1u, 3u, 64u}) {
    std::atomic<int> running{0}, most{0};
    auto pool = WorkerPool<size_t>::Start(20, workers, [&](size_t task) {
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(5ms);
      --running;
      return task * 10;
    });
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    const auto outputs = (*pool)->Collect(std::nullopt);
    ASSERT_EQ(outputs.size(), 20u);
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], i * 10) << i;
    EXPECT_LE(most.load(), static_cast<int>(std::min<size_t>(workers, 20))) << workers;
    if (workers == 3) {
      EXPECT_GE(most.load(), 2);
    }
  }
}

TEST(WorkerPoolTest, ALongTaskHoldsOnlyItsWorker) {
  // Task 0 waits until every other task has run; with one worker it would wait for ever.
  std::promise<void> others_done;
  std::atomic<int> others{0};
  auto pool = WorkerPool<int>::Start(10, 2, [&, done = others_done.get_future().share()](size_t task) {
    if (task == 0) {
      done.wait();
      return 0;
    }
    if (++others == 9) others_done.set_value();
    return 1;
  });
  ASSERT_TRUE(pool.has_value());
  const auto outputs = (*pool)->Collect(std::chrono::steady_clock::now() + 10s);
  for (const auto& output : outputs) EXPECT_TRUE(output.has_value());
}

TEST(WorkerPoolTest, TheDeadlineGivesTheFinishedTasksAndStartsNoOther) {
  // A task that never ends before the pool is gone: its worker is left with what it holds.
  auto release = std::make_shared<std::promise<void>>();
  auto started = std::make_shared<std::atomic<int>>(0);
  std::shared_future<void> released = release->get_future().share();
  {
    auto pool = WorkerPool<int>::Start(6, 2, [started, released](size_t task) {
      ++*started;
      if (task == 1) released.wait();
      return static_cast<int>(task);
    });
    ASSERT_TRUE(pool.has_value());
    const auto begin = std::chrono::steady_clock::now();
    const auto outputs = (*pool)->Collect(begin + 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    ASSERT_EQ(outputs.size(), 6u);
    EXPECT_FALSE(outputs[1].has_value());
    // The other worker ran the rest.
    for (size_t i : {0u, 2u, 3u, 4u, 5u}) EXPECT_EQ(outputs[i], static_cast<int>(i)) << i;
  }
  // The held worker ends once its task does; it starts nothing after the pool has gone.
  release->set_value();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started->load(), 6);
}

}  // namespace
}  // namespace companions
